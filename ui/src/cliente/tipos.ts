// The records the backend answers, as far as the interface reads them.
export interface Ajustes {
  solo_mirar: boolean;
  programado: string;
  hora: string;
  aviso_libre_pct: number;
  aviso_crece_gb: number;
  limpieza_auto: boolean;
  limpieza_auto_reglas: string[];
  seleccion: string[];
  excluidas: string[];
  apagados: string[];
  clic_derecho: boolean;
  idioma: string;
  guia_vista: boolean;
  anclar_visto: boolean;
  rapido: boolean;
  rapido_elegido: boolean;
  repetidos_mb: number;
  ignorar?: string[];
  limpiar_semanal?: string[];
  bandeja?: boolean;
  bandeja_aviso_visto?: boolean;
  // In the backend's answers only: the machine policy forces look-only mode.
  politica_solo_mirar?: boolean;
}

export interface Disco {
  letra: string;
  raiz: string;
  etiqueta: string;
  sistema_archivos: string;
  total: number;
  libre: number;
  es_sistema: boolean;
  clase: string;
  medio: string;
  salud?: unknown;
  modelo?: string;
}

export interface Nube {
  tipo: string;
  ruta: string;
  nombre: string;
}

export interface Inicio {
  discos: Disco[];
  nubes: Nube[];
}

export interface Aspecto {
  id: string;
  titulo: string;
  grupo: string;
  riesgo: string;
  explicacion: string;
}

export interface ItemAccion {
  ruta: string;
  bytes: number;
  destino?: string;
  canonica?: string;
}

export interface Accion {
  id: number;
  fecha: number;
  titulo: string;
  tipo: string;
  items: ItemAccion[];
  bytes: number;
  fallidos: string[];
  deshecha: boolean;
  se_puede_deshacer: boolean;
  regla: string;
  // What undoes and put-backs returned, so an undone entry tells what it was.
  items_devueltos?: number;
  bytes_devueltos?: number;
  // A move whose process died and whose copy could not be proven at the next start.
  interrumpida?: boolean;
}

// One path of a finding, as the backend writes it.
export interface Item {
  ruta: string;
  bytes: number;
  local: number;
  modificado: number;
  nota: string | null;
  que_es: string | null;
  // Postponed until (Unix seconds); null in the items, set in `pospuestos`.
  hasta: number | null;
  // Bits: 1 last of its week, 2 of its month, 4 of its year (dated versions).
  ultima_de?: number;
  unidades?: string[];
  // Duplicates: the kept copy this one repeats.
  original?: string;
}

export interface Hallazgo {
  id: string;
  regla: string;
  titulo: string;
  explicacion: string;
  detalle: string;
  grupo: string;
  riesgo: string;
  accion: string;
  boton: string;
  contexto: string | null;
  bytes: number;
  local: number;
  items: Item[];
  pospuestos: Item[];
}

export interface Raiz {
  ruta: string;
  id: number;
  tam: number;
  archivos: number;
  [k: string]: unknown;
}

export interface Resumen {
  hallazgos: Hallazgo[];
  raices: Raiz[];
  discos: Disco[];
  archivos: number;
  bytes: number;
  carpetas: number;
  segundos: number;
  cancelado?: boolean;
  registro_id?: number | string;
  fecha?: number;
  incremental?: { desde: number; cambios: number } | null;
  [k: string]: unknown;
}

export interface NodoVista {
  id: number;
  nombre: string;
  ruta: string;
  tam: number;
  local: number;
  archivos: number;
  carpetas: number;
  // A folder Quorvane never sends to the bin (system, a known user folder).
  protegida?: boolean;
}

export interface Progreso {
  archivos?: number;
  bytes?: number;
  carpetas?: number;
  actual?: string;
  segundos?: number;
  fase?: string;
  [k: string]: unknown;
}

export interface ResultadoAccion {
  hechos: number;
  bytes: number;
  fallidos: string[];
  accion: Accion | null;
  cancelado?: boolean;
  // The change was made but the history could not record it (already in the user's language).
  aviso?: string;
}

export interface Deshecho {
  recuperados: number;
  fallidos: string[];
  historial: Accion[];
  aviso?: string;
}

// A folder of the picker, read live from the disk; tam is the last analysis's.
export interface Subcarpeta {
  nombre: string;
  ruta: string;
  tam: number | null;
  oculta: boolean;
  tiene_hijas: boolean;
}

// A file that lies directly in a folder.
export interface ArchivoSuelto {
  nombre: string;
  ruta: string;
  bytes: number;
  local: number;
  modificado: number;
}

// The largest loose files of a folder, with the count and size of them all.
export interface ArchivosCarpeta {
  archivos: ArchivoSuelto[];
  total: number;
  bytes: number;
}

export interface CarpetaHallada {
  id: number;
  nombre: string;
  ruta: string;
  tam: number;
  archivos: number;
}

export interface ArchivoHallado {
  ruta: string;
  nombre: string;
  tam: number;
  modificado?: number;
}

export interface Previa {
  tipo: "imagen" | "texto" | "nube" | "ninguna" | string;
  datos: string;
}

export interface RegistroTecnico {
  nombre: string;
  contacto: string;
  logo: string;
  portatil: string;
}

export interface InfoEquipo {
  nombre: string;
  sistema: string;
}

export interface HallazgoTecnico {
  titulo: string | null;
  explicacion: string | null;
  riesgo: string | null;
  accion: string | null;
  local: number | null;
  cantidad: number;
}

// The saved analysis as the customer report reads it when no result is shown.
export interface ResumenTecnico {
  fecha: number | null;
  discos: Disco[] | null;
  hallazgos: HallazgoTecnico[];
}

export interface RespuestaQueEs {
  conocida: boolean;
  que_es: string;
  se_puede_borrar: string;
  explicacion: string;
  de_regla: boolean;
  duenio: string | null;
  duenio_ruta: string | null;
  pariente: string | null;
  pariente_que_es: string | null;
}

export interface ReglasPropias {
  ignorar: string[];
  limpiar_semanal: string[];
}

export interface ReglasImportadas {
  reglas: ReglasPropias;
  agregadas: number;
  omitidas: number;
}

// One entry of the saved analysis history, newest first.
export interface AnalisisGuardado {
  id: number;
  fecha: number;
  cancelado?: boolean;
  raices: { ruta: string; bytes: number; archivos: number }[];
  [k: string]: unknown;
}

// One folder that changed between two saved analyses' snapshots.
export interface GrowthRow {
  ruta: string;
  antes: number;
  ahora: number;
  diferencia: number;
}

// Growth since the last comparable analysis: desde null and no rows before there is one.
export interface Crecimiento {
  desde: number | null;
  cambios: GrowthRow[];
}

// When one fixed drive fills up at the pace of the last months.
export interface FillForecast {
  letra: string;
  etiqueta: string;
  total: number;
  libre: number;
  puntos: [number, number][];
  dias_datos: number;
  desde: number;
  por_dia: number;
  se_llena_en: number | null;
  estado: "se_llena" | "estable" | "se_vacia" | "faltan_datos";
}

export interface CacheLimpiable {
  ruta: string;
  titulo: string;
  regla: string;
}

// Alerts by Telegram and e-mail: the settings as alertas.json holds them.
export interface AlertSettings {
  telegram: boolean;
  telegram_chat: string;
  correo: boolean;
  smtp_servidor: string;
  smtp_puerto: number;
  smtp_usuario: string;
  smtp_para: string;
  avisar_salud: boolean;
  avisar_espacio: boolean;
  avisar_calor: boolean;
  avisar_crecimiento: boolean;
}
// What alertas_leer and alertas_guardar answer: never a secret.
export interface AlertSettingsView {
  config: AlertSettings;
  hay_token: boolean;
  hay_clave: boolean;
  guardado: string;
}
export interface TelegramChat {
  id: string;
  nombre: string;
  tipo: string;
}
export interface AlertChannelResult {
  canal: string;
  ok: boolean;
  error: string;
}

// An installed program or Store app (`aplicaciones`), and an installed game (`juegos`).
export interface InstalledApp {
  id: string;
  nombre: string;
  editor: string;
  version: string;
  bytes: number;
  tam_conocido: boolean;
  instalada: number | null;
  ultimo_uso: number | null;
  corre_solo: boolean;
  carpeta: string | null;
  de_tienda: boolean;
  se_puede_desinstalar: boolean;
}
export interface InstalledGame {
  id: string;
  tienda: "steam" | "epic" | "gog";
  id_tienda: string;
  nombre: string;
  bytes: number;
  tam_conocido: boolean;
  carpeta: string | null;
  disco: string;
  ultimo_uso: number | null;
  actualizado: number | null;
  desinstalador: boolean;
  flatpak: boolean;
}

// One archived folder as the archive listing gives it.
export interface ArchivedFolderView {
  id: string;
  origen: string;
  destino: string;
  disco: string;
  fecha: number;
  bytes: number;
  archivos: number;
  dejado: string;
  truncado: boolean;
  conectado: boolean;
  ruta_actual: string;
}

// One file or folder found in the archive's names.
export interface ArchiveSearchHit {
  id: string;
  carpeta: string;
  ruta: string;
  nombre: string;
  disco: string;
  conectado: boolean;
}

// A long operation's progress report (`avance-accion`).
export interface AvanceAccion {
  hechos: number;
  total: number;
  bytes: number;
  bytes_total: number;
  actual?: string;
}
