// The disk records the backend answers: the inventory, one disk's health,
// the speed test and the slowness diagnosis. Keys as the backend writes them.
export interface DiskVolume {
  letra: string;
  etiqueta: string;
  sistema_archivos: string;
  tamano: number;
  libre: number;
  cluster: number;
  bitlocker: string;
  bitlocker_en: string;
  salud: string;
}

export interface DiskPartition {
  numero: number;
  tamano: number;
  rol: string;
  rol_en: string;
  tipo_windows: string;
  letra: string;
  volumen: DiskVolume | null;
}

export interface PhysicalDisk {
  numero: number;
  modelo: string;
  serie: string;
  firmware: string;
  bus: string;
  medio: string;
  tamano: number;
  estilo_particiones: string;
  salud_windows: string;
  salud_windows_es: string;
  estado_operativo: string;
  estado_operativo_es: string;
  rpm: number | null;
  sector_logico: number;
  sector_fisico: number;
  es_sistema: boolean;
  tiene_arranque: boolean;
  trim_activo: boolean | null;
  pcie_generacion: number | null;
  pcie_generacion_max: number | null;
  pcie_carriles: number | null;
  sata_gbps: number | null;
  sata_gbps_max: number | null;
  clase: string;
  clase_en: string;
  velocidad_tipica_mb_s: number;
  particiones: DiskPartition[];
  nota: string;
  nota_en: string;
}

export interface HealthSource {
  nombre: string;
  ok: boolean;
  requiere_admin: boolean;
  detalle: string;
  detalle_en: string;
}

export interface AttributeRow {
  id: number;
  id_hex: string;
  nombre: string;
  nombre_en: string;
  actual: number | null;
  peor: number | null;
  umbral: number | null;
  crudo: number;
  crudo_hex: string;
  valor: string;
  valor_en: string;
  explicacion: string;
  explicacion_en: string;
  estado: string;
}

export interface EventSummary {
  dias: number;
  reinicios: number;
  reintentos: number;
  sectores_danados: number;
  sistema_archivos: number;
  desconexiones: number;
  controlador: number;
  ultimo: string | null;
}

export interface HealthReason {
  gravedad: string;
  texto: string;
  texto_en: string;
  resta: number;
}

export interface RemainingLife {
  horas_uso: number;
  anios_8h: number;
  anios_24h: number;
  tb_por_escribir: number | null;
  al_menos: boolean;
  nota: string;
  nota_en: string;
  ritmo_por_dia: number | null;
  ritmo_dias: number | null;
  limite_escritura: number | null;
  anios_ritmo: number | null;
  fecha_limite: number | null;
}

export interface HealthReport {
  numero: number;
  modelo: string;
  serie: string;
  firmware: string;
  bus: string;
  medio: string;
  es_admin: boolean;
  requiere_admin: boolean;
  que_falta: string;
  que_falta_en: string;
  smart_bloqueado_usb: boolean;
  fuentes: HealthSource[];
  salud_windows: string;
  temperatura: number | null;
  temperatura_max: number | null;
  temperatura_aviso: number | null;
  temperatura_critica: number | null;
  horas_encendido: number | null;
  ciclos_encendido: number | null;
  apagados_inseguros: number | null;
  desgaste_pct: number | null;
  reserva_pct: number | null;
  reserva_umbral_pct: number | null;
  bytes_leidos: number | null;
  bytes_escritos: number | null;
  errores_medio: number | null;
  entradas_registro_errores: number | null;
  errores_lectura: number | null;
  errores_escritura: number | null;
  sectores_reasignados: number | null;
  sectores_pendientes: number | null;
  sectores_incorregibles: number | null;
  errores_crc: number | null;
  arranques_motor: number | null;
  aviso_critico_nvme: number | null;
  atributos: AttributeRow[];
  registro: EventSummary | null;
  salud_pct: number | null;
  estado: string;
  veredicto: string;
  veredicto_en: string;
  motivos: HealthReason[];
  vida_restante: RemainingLife | null;
}

export interface StorageEvent {
  fecha: string;
  segundos: number;
  origen: string;
  id: number;
  nivel: string;
  gravedad: string;
  disco: number | null;
  dispositivo: string;
  titulo: string;
  titulo_en: string;
  explicacion: string;
  explicacion_en: string;
  mensaje_windows: string;
}

export interface DiskHealthResult {
  anterior: number | null;
  empeoro: string[];
  salud: HealthReport;
  errores: StorageEvent[];
  sin_disco: StorageEvent[];
}

export interface SpeedTestResult {
  letra: string;
  disco: number | null;
  clase: string;
  clase_en: string;
  mb_prueba: number;
  escritura_secuencial: number;
  lectura_secuencial: number;
  lectura_aleatoria_4k: number;
  iops_4k: number;
  tipica_secuencial: number;
  tipica_4k: number;
  pct_secuencial: number;
  pct_4k: number;
  segundos: number;
  archivo_temporal: string;
  nota: string;
  nota_en: string;
}

export interface DiagnosisCondition {
  codigo: string;
  titulo: string;
  titulo_en: string;
  valor: string;
  valor_en: string;
  estado: string;
  explicacion: string;
  explicacion_en: string;
}

export interface DiagnosisProcess {
  nombre: string;
  nombre_visible: string;
  pid: number;
  procesos: number;
  lectura_mb_s: number;
  escritura_mb_s: number;
  cpu_pct: number;
  lectura_antes_mb_s: number;
  escritura_antes_mb_s: number;
  cpu_antes_pct: number;
  tipo: string;
  tipo_texto: string;
  tipo_texto_en: string;
  pesado: boolean;
  se_puede_cerrar: boolean;
  consejo: string;
  consejo_en: string;
}

export interface DiagnosisAdvice {
  codigo: string;
  prioridad: number;
  texto: string;
  texto_en: string;
}

export interface ActivitySample {
  t: number;
  fase: string;
  disco_lectura_mb_s: number;
  disco_escritura_mb_s: number;
  activo_pct: number;
  cola: number;
  otros_mb_s: number;
  cpu_pct: number;
  temperatura: number | null;
}

// The sixteen keys of the report, in the backend's order.
export interface SlownessDiagnosis {
  letra: string;
  disco: number | null;
  modelo: string;
  con_prueba: boolean;
  causa: string;
  veredicto: string;
  veredicto_en: string;
  causa_probable: string;
  causa_probable_en: string;
  condiciones_ok: boolean;
  condiciones: DiagnosisCondition[];
  procesos: DiagnosisProcess[];
  nota_procesos: string;
  nota_procesos_en: string;
  recomendaciones: DiagnosisAdvice[];
  muestras: ActivitySample[];
}

// `medir_velocidad`'s answer: the measurement and its diagnosis.
export interface SpeedTestAnswer {
  velocidad: SpeedTestResult;
  diagnostico: SlownessDiagnosis | null;
}

export interface SpeedProgress {
  fase: string;
  pct?: number | null;
  [k: string]: unknown;
}

export interface EraseCheck {
  numero: number;
  modelo: string;
  serie: string;
  tamano: number;
  medio: string;
  bus: string;
  se_puede: boolean;
  motivo: string;
  dispositivo: string;
  comandos: string[];
  segundos_estimados: number;
}

export interface EraseOutcome {
  modelo: string;
  segundos: number;
}

export interface SurfaceZone {
  desde: number;
  bytes: number;
  ms: number;
}

export interface SurfaceView {
  numero: number;
  modelo: string;
  serie: string;
  tamano: number;
  leidos: number;
  mapa: string;
  velocidad: number[];
  mb_s: number;
  falta: number | null;
  segundos: number;
  zonas_lentas: number;
  zonas_ilegibles: number;
  sectores_lentos: number;
  sectores_ilegibles: number;
  lentos: SurfaceZone[];
  ilegibles: SurfaceZone[];
  inicio: number;
  terminada: number;
  en_curso: boolean;
  estado: string;
  anterior: { terminada: number; zonas_lentas: number; zonas_ilegibles: number } | null;
}

// `quien_escribe`: rates since the previous call, whole bytes per second.
export interface ProcessWriter {
  pid: number;
  nombre: string;
  ruta: string;
  escribe: number;
  lee: number;
}
export interface DriveFreeChange {
  letra: string;
  libre: number;
  cambio: number;
}
export interface WriterActivity {
  escritores: ProcessWriter[];
  discos: DriveFreeChange[];
  segundos: number;
}
