// One client function per backend command. Inside the shell each builds the
// argument object with the command table's keys and calls it; outside the
// shell it answers from the preview (prueba.ts).
import { translate_text } from "../textos/idioma";
import { in_shell, invoke_command, listen_event } from "./puente";
import * as P from "./prueba";
import { preview_forecasts, preview_growth } from "./prueba_evolucion";
import type {
  InstalledApp,
  InstalledGame,
  Accion,
  AlertChannelResult,
  AlertSettings,
  AlertSettingsView,
  AnalisisGuardado,
  Ajustes,
  ArchivedFolderView,
  ArchiveSearchHit,
  ArchivoHallado,
  ArchivosCarpeta,
  Aspecto,
  CacheLimpiable,
  CarpetaHallada,
  Crecimiento,
  FillForecast,
  Deshecho,
  Hallazgo,
  InfoEquipo,
  Inicio,
  NodoVista,
  Previa,
  Progreso,
  Raiz,
  ReglasImportadas,
  ReglasPropias,
  RegistroTecnico,
  RespuestaQueEs,
  Resumen,
  ResumenTecnico,
  ResultadoAccion,
  Subcarpeta,
  TelegramChat,
} from "./tipos";
import type { DiskHealthResult, EraseCheck, EraseOutcome, PhysicalDisk, SlownessDiagnosis, SpeedTestAnswer, SurfaceView, WriterActivity } from "./tipos_salud";
import type { BackedUpFolder, RiskFolder, RiskReport } from "./tipos_riesgo";
import type { ActionProgress, MoveDetail, MovableFolder, NewDiskMoveFolder, NewDiskMoveOptions, NewDiskMoveResult, NewDiskMoveStep } from "./tipos_mudanza";

// A listener of one event: each caller names the payload it expects, which
// the shell sends untyped.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Oyente = (carga: any) => void;

function orden<T>(nombre: string, args: object, prueba: () => T | Promise<T>): Promise<T> {
  if (in_shell) return invoke_command<T>(nombre, args);
  return Promise.resolve().then(prueba);
}

// Subscribes first, calls, then ends every subscription either way.
async function siguiendo<T>(eventos: [string, Oyente | undefined][], llamada: () => Promise<T>): Promise<T> {
  const fines = await Promise.all(eventos.filter(([, f]) => f).map(([e, f]) => listen_event(e, f!)));
  try {
    return await llamada();
  } finally {
    fines.forEach((fin) => fin());
  }
}

const sin_fallo = <T>(p: Promise<T>, valor: T): Promise<T> => p.catch(() => valor);
const falla = (texto: string) => () => {
  throw new Error(translate_text(texto));
};
const nada = () => null;
const registra = (nombre: string, args: object) => () => (P.registrar(nombre, args), null);

// A standing subscription for the life of the screen that asks for it.
export function escuchar(evento: "cerrar-con-operacion" | "abrir-pantalla" | "analizar-carpeta" | "bandeja-analizar", f: Oyente): Promise<() => void> {
  if (!in_shell) return Promise.resolve(() => {});
  return listen_event(evento, f);
}

export function version_aplicacion(): Promise<string> {
  if (!in_shell) return Promise.resolve("desarrollo");
  return window.__QUORVANE__!.version();
}

// Core services
export const operacion_en_curso = () => orden<string[]>("operacion_en_curso", {}, () => []);
export const cancelar_accion = () => orden<null>("cancelar_accion", {}, () => ((P.estado.parar_accion = true), null));
export const obtener_ajustes = () => orden<Ajustes>("obtener_ajustes", {}, P.obtener_ajustes);
export const guardar_ajustes = (nuevos: Ajustes) => orden<Ajustes>("guardar_ajustes", { nuevos }, () => P.guardar_ajustes(nuevos));

// Start-up and desktop
export const cerrar_igual = () => orden<null>("cerrar_igual", {}, nada);
export const pantalla_pedida = () => orden<string | null>("pantalla_pedida", {}, nada);
export const carpeta_pedida = () => orden<string | null>("carpeta_pedida", {}, nada);
export const de_la_tienda = () => sin_fallo(orden<boolean>("de_la_tienda", {}, () => false), false);
export const anclada_en_barra = () => orden<boolean>("anclada_en_barra", {}, () => false);

// Analysis run
export const cancelar = () => orden<null>("cancelar", {}, () => ((P.estado.parar_analisis = true), null));
export const ver_resultados_ya = () => orden<null>("ver_resultados_ya", {}, nada);

// Results and browsing
export interface Seguimiento {
  progreso: (p: Progreso) => void;
  terminado: (r: Resumen) => void;
  error: (texto: string) => void;
}

// The subscriptions outlive the call: the analysis goes on after it answers.
export async function analizar(
  raices: string[],
  excluidas: string[],
  apagados: string[],
  s: Seguimiento,
  completo = false,
): Promise<() => void> {
  if (!in_shell) return P.analizar(raices, s.progreso, s.terminado);
  const fines = await Promise.all([
    listen_event("progreso", (c) => s.progreso((c ?? {}) as Progreso)),
    listen_event("terminado", (c) => s.terminado(c as Resumen)),
    listen_event("error-analisis", (c) => s.error(typeof c === "string" ? c : String(c))),
  ]);
  const terminar = () => fines.forEach((f) => f());
  try {
    await invoke_command("analizar", { raices, excluidas, apagados, completo });
  } catch (e) {
    terminar();
    throw e;
  }
  return terminar;
}

export const raices = () => orden<Raiz[]>("raices", {}, async () => (await P.preview_document()).resumen.raices);
export const hijos = (id: number) =>
  orden<NodoVista[]>("hijos", { id }, async () => (await P.preview_document()).arbol?.[String(id)] ?? []);
export const subcarpetas = (ruta: string) =>
  orden<Subcarpeta[]>("subcarpetas", { ruta }, async () => {
    const d = await P.preview_document();
    const igual = (x: string) => x.toLowerCase() === ruta.toLowerCase();
    const arbol = d.arbol ?? {};
    let id = d.resumen.raices.find((r) => igual(r.ruta))?.id;
    if (id === undefined) id = Object.values(arbol).flat().find((n: NodoVista) => igual(n.ruta))?.id;
    const lista: NodoVista[] = id === undefined ? [] : (arbol[String(id)] ?? []);
    return lista.map((n) => ({ nombre: n.nombre, ruta: n.ruta, tam: n.tam, oculta: false, tiene_hijas: n.carpetas > 0 }));
  });
export const archivos_carpeta = (ruta: string) => orden<ArchivosCarpeta>("archivos_carpeta", { ruta }, () => P.archivos_carpeta(ruta));
export const buscar_en_arbol = (texto: string) => orden<CarpetaHallada[]>("buscar_en_arbol", { texto }, () => P.buscar_en_arbol(texto));
export const buscar_archivos = (texto: string) => orden<ArchivoHallado[]>("buscar_archivos", { texto }, () => P.buscar_archivos(texto));
export const ultimo_analisis = (siEsMasNuevo = false) => orden<Resumen | null>("ultimo_analisis", { siEsMasNuevo }, nada);
export const lugares_anterior = () => orden<string[] | null>("lugares_anterior", {}, nada);
export const volver_al_anterior = () => orden<Resumen | null>("volver_al_anterior", {}, nada);
export const inicio = () => orden<Inicio>("inicio", {}, async () => P.copia((await P.preview_document()).inicio));
export const analisis_anteriores = () =>
  orden<AnalisisGuardado[]>("analisis_anteriores", {}, async () => {
    await P.preview_document();
    return P.estado.anteriores.map((r, k) => {
      // Each older preview analysis found a little more: the figures show a change.
      const h = (r.hallazgos ?? []).map((x) => ({ ...x, local: Math.round(x.local * (1 + k * 0.08)) }));
      const suma = (riesgo: (x: string) => boolean) => h.filter((x) => riesgo(x.riesgo)).reduce((n, x) => n + x.local, 0);
      return {
        id: Number(r.registro_id),
        fecha: r.fecha ?? 0,
        cancelado: !!r.cancelado,
        raices: r.raices.map((x) => ({ ruta: x.ruta, bytes: x.tam, archivos: x.archivos })),
        segundos: r.segundos,
        archivos: r.archivos,
        bytes: r.bytes,
        excluidas: 0,
        seguro: suma((x) => x === "seguro"),
        revisar: suma((x) => x !== "seguro"),
        categorias: h.map((x) => ({ regla: x.regla, titulo: x.titulo, riesgo: x.riesgo, local: x.local, cantidad: x.items.length })),
        discos: r.discos.map((d) => ({ letra: d.letra, etiqueta: d.etiqueta, total: d.total, libre: Math.max(0, d.libre - k * 3 * 1024 ** 3) })),
      };
    });
  });
export const abrir = (ruta: string) => orden<null>("abrir", { ruta }, registra("abrir", { ruta }));
export const abrir_archivo = (ruta: string) => orden<null>("abrir_archivo", { ruta }, registra("abrir_archivo", { ruta }));
export const configuracion = (que: string) => orden<null>("configuracion", { que }, registra("configuracion", { que }));
export const vista_previa = (ruta: string) => orden<Previa>("vista_previa", { ruta }, () => P.vista_previa(ruta));
export const guardar_informe = (nombre: string, contenido: string) =>
  orden<string>("guardar_informe", { nombre, contenido }, () => {
    const tipo = nombre.endsWith(".html") ? "text/html" : nombre.endsWith(".json") ? "application/json" : "text/csv";
    const url = URL.createObjectURL(new Blob([contenido], { type: `${tipo};charset=utf-8` }));
    const a = Object.assign(document.createElement("a"), { href: url, download: nombre });
    a.click();
    URL.revokeObjectURL(url);
    return nombre;
  });
export const tecnico_resumen = () =>
  orden<ResumenTecnico | null>("tecnico_resumen", {}, async () => {
    const d = await P.preview_document().catch(() => null);
    if (!d) return null;
    return {
      fecha: d.resumen.fecha ?? Math.floor(Date.now() / 1000),
      discos: d.resumen.discos,
      hallazgos: d.resumen.hallazgos
        .filter((h) => h.items.length > 0)
        .map((h) => ({ titulo: h.titulo, explicacion: h.explicacion ?? null, riesgo: h.riesgo, accion: h.accion, local: h.local, cantidad: h.items.length })),
    };
  });
export const tecnico_leer = () => orden<RegistroTecnico>("tecnico_leer", {}, () => P.copia(P.estado.tecnico));
export const tecnico_guardar = (nombre: string, contacto: string) =>
  orden<RegistroTecnico>("tecnico_guardar", { nombre, contacto }, () => {
    Object.assign(P.estado.tecnico, { nombre: nombre.trim(), contacto: contacto.trim() });
    return P.copia(P.estado.tecnico);
  });
export const tecnico_logo = (imagen: string) =>
  orden<RegistroTecnico>("tecnico_logo", { imagen }, () => ((P.estado.tecnico.logo = imagen), P.copia(P.estado.tecnico)));
export const equipo_info = () => orden<InfoEquipo>("equipo_info", {}, () => ({ nombre: "PC-PRUEBA", sistema: "Windows 11 Pro 24H2" }));
export const instalado_para_todos = () => sin_fallo(orden<boolean>("instalado_para_todos", {}, () => false), false);
export const version_portatil = () => sin_fallo(orden<string>("version_portatil", {}, () => ""), "");

// Rule catalogue
export const aspectos = () => orden<Aspecto[]>("aspectos", {}, async () => (await P.preview_document()).aspectos ?? []);
export const instalar_reglas_web = (tipo: string, contenido: string, firma: string) =>
  orden<string>("instalar_reglas_web", { tipo, contenido, firma }, () => "igual");
export const que_es_carpeta = (nombre: string, ruta?: string) =>
  orden<RespuestaQueEs>("que_es_carpeta", ruta === undefined ? { nombre } : { nombre, ruta }, () => P.que_es_carpeta(nombre));
export const reglas_propias = () => orden<ReglasPropias>("reglas_propias", {}, () => P.copia(P.estado.reglas));
export const importar_reglas_propias = (texto: string) =>
  orden<ReglasImportadas>("importar_reglas_propias", { texto }, () => {
    const d = JSON.parse(texto);
    let agregadas = 0;
    for (const lista of ["ignorar", "limpiar_semanal"] as const) {
      for (const r of Array.isArray(d?.[lista]) ? d[lista] : []) {
        if (typeof r === "string" && !P.estado.reglas[lista].includes(r)) {
          P.estado.reglas[lista].push(r);
          agregadas++;
        }
      }
    }
    return { reglas: P.copia(P.estado.reglas), agregadas, omitidas: 0 };
  });
export const exportar_reglas_propias = () =>
  orden<string>("exportar_reglas_propias", {}, () =>
    JSON.stringify({ quorvane: "reglas_propias", version: 1, ...P.estado.reglas }, null, 2),
  );
function cambiar_lista(lista: "ignorar" | "limpiar_semanal", ruta: string, poner: boolean) {
  const l = P.estado.reglas[lista].filter((x) => x.toLowerCase() !== ruta.toLowerCase());
  if (poner) l.push(ruta);
  P.estado.reglas[lista] = l;
  return P.copia(P.estado.reglas);
}
export const ignorar_carpeta = (ruta: string, ignorar: boolean) =>
  orden<ReglasPropias>("ignorar_carpeta", { ruta, ignorar }, () => cambiar_lista("ignorar", ruta, ignorar));
export const limpiar_semanal = (ruta: string, activar: boolean) =>
  orden<ReglasPropias>("limpiar_semanal", { ruta, activar }, () => cambiar_lista("limpiar_semanal", ruta, activar));
export const caches_para_limpiar = () => orden<CacheLimpiable[]>("caches_para_limpiar", {}, () => P.copia(P.CACHES_PRUEBA));

// Findings
export const por_que = (ruta: string) =>
  orden<unknown>("por_que", { ruta }, () => [translate_text("En el modo de prueba del navegador no se puede consultar el disco.")]);

// Suggestions, history and undo
export const aplicar = (id: string, rutas: string[], destino: string | null = null, definitivo = false, avance?: Oyente) =>
  in_shell
    ? siguiendo([["avance-accion", avance]], () => invoke_command<{ resultado: ResultadoAccion; hallazgo: Hallazgo | null }>("aplicar", { id, rutas, destino, definitivo }))
    : (P.aplicar(id, rutas, avance) as Promise<{ resultado: ResultadoAccion; hallazgo: Hallazgo | null }>);
export const descartar = (id: string, rutas: string[], hasta: number) => {
  const h = Math.min(hasta, P.PARA_SIEMPRE);
  return orden<Hallazgo>("descartar", { id, rutas, hasta: h }, () => P.mover_entre(id, rutas, h));
};
export const reincluir = (id: string, rutas: string[]) => orden<Hallazgo>("reincluir", { id, rutas }, () => P.mover_entre(id, rutas, null));
export const historial = () => orden<Accion[]>("historial", {}, () => P.copia(P.estado.historial));
export const deshacer = (id: number) =>
  orden<Deshecho>("deshacer", { id }, () => {
    const e = P.estado.historial.find((x) => x.id === id);
    if (e) e.deshecha = true;
    return { recuperados: e?.items.length ?? 0, fallidos: [], historial: P.copia(P.estado.historial) };
  });
export const papelera_desde_explorar = (rutas: string[]) =>
  orden<unknown>("papelera_desde_explorar", { rutas }, async () => {
    await P.espera(400);
    return { hechos: rutas.length, bytes: 1_000_000_000, fallidos: [], accion: null, cancelado: false };
  });
export const enlazar_repetidos = (id: string, rutas: string[]) =>
  orden<unknown>("enlazar_repetidos", { id, rutas }, async () => {
    await P.espera(400);
    return { resultado: { hechos: rutas.length, bytes: 0, fallidos: [], accion: null }, hallazgo: null };
  });
export const elegir_conservada = (id: string, actual: string, nueva: string) =>
  orden<unknown>("elegir_conservada", { id, actual, nueva }, falla("En la vista previa no se puede cambiar."));
export const tam_papelera = () => orden<[number, number]>("tam_papelera", {}, () => [0, 0]);

// Disk health
export const discos_fisicos = (refrescar = false) =>
  orden<PhysicalDisk[]>("discos_fisicos", { refrescar }, async () => (await P.health_preview_document()).fisicos);
export const salud_disco = (numero: number) =>
  orden<DiskHealthResult>("salud_disco", { numero }, async () => {
    await P.espera(400 + 250 * numero);
    const s = (await P.health_preview_document()).salud[String(numero)];
    if (s === undefined) throw new Error(translate_text("sin datos de prueba"));
    return s;
  });
export const medir_velocidad = (letra: string, mb: number | undefined, avance?: Oyente): Promise<SpeedTestAnswer> =>
  in_shell
    ? siguiendo([["avance-velocidad", avance]], () => invoke_command<SpeedTestAnswer>("medir_velocidad", mb === undefined ? { letra } : { letra, mb }))
    : (async () => {
        P.estado.parar_velocidad = false;
        for (const fase of ["preparando", "escritura_secuencial", "lectura_secuencial", "lectura_aleatoria"]) {
          for (const pct of [0, 20, 40, 60, 80, 100]) {
            if (P.estado.parar_velocidad) throw new Error("cancelado");
            avance?.({ fase, pct });
            await P.espera(120);
          }
        }
        return P.copia((await P.speed_preview_document()).medir_velocidad!);
      })();
export const cancelar_velocidad = () => orden<null>("cancelar_velocidad", {}, () => ((P.estado.parar_velocidad = true), null));
export const diagnosticar_disco = (letra: string) =>
  orden<SlownessDiagnosis>("diagnosticar_disco", { letra }, async () => (await P.espera(1500), P.copia((await P.speed_preview_document()).diagnosticar_disco!)));
export const ahorro_pcie = (activar: boolean | null = null) =>
  orden<boolean>("ahorro_pcie", { activar }, () => (activar === null ? P.estado.pcie : (P.estado.pcie = activar)));
export const avisos_desde = (numero: number, desde: number) => orden<number>("avisos_desde", { numero, desde }, () => (numero === 3 ? 2 : 0));
export const sensor_almacenamiento = () =>
  orden<unknown>("sensor_almacenamiento", {}, () => ({ activo: false, frecuencia: 0, temporales: false, papelera_dias: 0, descargas_dias: 0 }));
export const es_portatil = () => orden<boolean>("es_portatil", {}, () => false);

// Disk tools
export const borrado_comprobar = (numero: number) =>
  orden<EraseCheck>("borrado_comprobar", { numero }, async () => {
    await P.espera(600);
    const d = (await P.health_preview_document()).fisicos.find((x) => x.numero === numero);
    if (!d) throw new Error(translate_text("Ese disco ya no está."));
    return {
      numero, modelo: d.modelo.trim(), serie: d.serie.trim(), tamano: d.tamano, medio: d.medio, bus: d.bus, se_puede: !d.es_sistema,
      motivo: d.es_sistema ? translate_text("Este disco tiene el Windows que estás usando: Quorvane nunca lo borra.") : "",
      dispositivo: `\\\\.\\PhysicalDrive${numero}`, comandos: [], segundos_estimados: Math.max(1, Math.round(d.tamano / (150 * 1048576))),
    };
  });
export const superficie_estado = (numero: number) => orden<SurfaceView | null>("superficie_estado", { numero }, () => null);
// The key is camelCase: the command layer takes exactly "deNuevo".
export const superficie_iniciar = (numero: number, deNuevo: boolean, avance?: Oyente): Promise<SurfaceView | null> =>
  in_shell
    ? siguiendo([["avance-superficie", avance]], () => invoke_command<SurfaceView | null>("superficie_iniciar", { numero, deNuevo }))
    : Promise.reject(new Error(translate_text("En la vista previa no se puede cambiar.")));
export const superficie_pausar = () => orden<null>("superficie_pausar", {}, () => null);
export const borrado_ejecutar = (numero: number, modelo: string, serie: string, confirmacion: string) =>
  orden<EraseOutcome>("borrado_ejecutar", { numero, modelo, serie, confirmacion }, falla("En la vista previa no se puede cambiar."));
export const temperaturas_ahora = (numeros: number[]) =>
  orden<[number, number | null][]>("temperaturas_ahora", { numeros }, async () => {
    const s = (await P.health_preview_document()).salud;
    return numeros.map((n) => {
      const t = s[String(n)]?.salud?.temperatura;
      return [n, typeof t === "number" ? t + Math.floor(Math.random() * 3) - 1 : null];
    });
  });
// One virtual-disk file of WSL or Docker Desktop, as discos_virtuales lists it.
export interface VirtualDisk {
  ruta: string;
  nombre: string;
  tipo: "wsl" | "docker";
  bytes: number;
  distro: string | null;
}
export interface VirtualDiskProgress {
  pct: number;
  fase: "apagando" | "permiso" | "compactando";
}
export interface VirtualDiskShrink {
  antes: number;
  despues: number;
}
// The preview answers are the program's own, recorded on a test drive with a
// registered distribution and Docker Desktop's data disk (real VHDX files).
export const discos_virtuales = () =>
  orden<VirtualDisk[]>("discos_virtuales", {}, () => [
    {
      ruta: "C:\\Users\\Prueba\\AppData\\Local\\Docker\\wsl\\disk\\docker_data.vhdx",
      nombre: "Docker Desktop (datos)",
      tipo: "docker",
      bytes: 1_098_907_648,
      distro: null,
    },
    {
      ruta: "C:\\Users\\Prueba\\AppData\\Local\\wsl\\{5c2a7e1b-93f4-4d0e-a1c6-2b8f0d7e4a91}\\ext4.vhdx",
      nombre: "Ubuntu",
      tipo: "wsl",
      bytes: 8_388_608,
      distro: "Ubuntu",
    },
  ]);
export const medir_disco_virtual = (distro: string) =>
  orden<number>("medir_disco_virtual", { distro }, async () => (await P.espera(1200), 3_145_728));
export const achicar_disco_virtual = (ruta: string, avance?: Oyente) =>
  in_shell
    ? siguiendo([["avance-virtual", avance]], () => invoke_command<VirtualDiskShrink>("achicar_disco_virtual", { ruta }))
    : (async (): Promise<VirtualDiskShrink> => {
        avance?.({ pct: 0, fase: "apagando" });
        await P.espera(800);
        avance?.({ pct: 0, fase: "permiso" });
        await P.espera(1200);
        for (const pct of [0, 100, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100]) {
          avance?.({ pct, fase: "compactando" });
          await P.espera(300);
        }
        return { antes: 1_098_907_648, despues: 25_165_824 };
      })();
let llamadas_quien = 0;
export const quien_escribe = () =>
  orden<WriterActivity>("quien_escribe", {}, async () => {
    const d = await P.preview_document();
    const primera = llamadas_quien++ === 0;
    const escritores = ["MsMpEng.exe", "OneDrive.exe", "SearchIndexer.exe", "chrome.exe"].map((nombre, i) => ({
      pid: 1000 + i,
      nombre,
      ruta: i === 0 ? "" : `C:\\Program Files\\${nombre.replace(".exe", "")}\\${nombre}`,
      escribe: Math.round(Math.random() * 2e6 * (i + 1)) + 1,
      lee: Math.round(Math.random() * 5e6 * (i + 1)),
    }));
    escritores.sort((a, b) => b.escribe - a.escribe);
    return {
      escritores: primera ? [] : escritores,
      discos: d.inicio.discos.filter((x) => x.clase === "fijo").map((x, i) => ({ letra: x.letra, libre: x.libre, cambio: primera ? 0 : i === 0 ? -3_000_000 : 0 })),
      segundos: primera ? 0 : 2,
    };
  });

// Installed programs and games (the preview's answers in the backend's shape)
const hace_dias = (d: number) => Math.floor(Date.now() / 1000) - d * 86_400;
export const aplicaciones = () =>
  orden<InstalledApp[]>("aplicaciones", {}, () =>
    (
      [
        ["Editor de fotos", "Contoso", "24.1", 2_100_000_000, 40, 3, false, false],
        ["Navegador", "Fabrikam", "128.0", 1_400_000_000, 200, 0, false, false],
        ["Suite de oficina", "Contoso", "16.0", 1_300_000_000, 400, 300, false, false],
        ["Sincronizador", "Northwind", "3.2", 700_000_000, 90, 250, true, false],
        ["Reproductor", "", "", 0, 20, null, false, true],
        ["Compresor", "Tailspin", "23.01", 6_000_000, 700, 500, false, false],
      ] as const
    ).map(([nombre, editor, version, bytes, instalada, uso, corre_solo, de_tienda], i) => ({
      id: de_tienda ? `tienda|Prueba.App${i}_1.0_x64__abc` : `hklm64|prueba${i}`,
      nombre,
      editor,
      version,
      bytes,
      tam_conocido: bytes > 0,
      instalada: hace_dias(instalada),
      ultimo_uso: uso === null ? null : hace_dias(uso),
      corre_solo,
      carpeta: de_tienda ? null : `C:\\Program Files\\${nombre}`,
      de_tienda,
      se_puede_desinstalar: true,
    })),
  );
export const desinstalar = (id: string) => orden<null>("desinstalar", { id }, registra("desinstalar", { id }));
export const juegos = () =>
  orden<InstalledGame[]>("juegos", {}, () =>
    (["steam", "steam", "steam", "epic", "epic", "gog"] as const).map((tienda, i) => ({
      id: `${tienda}|${tienda === "epic" ? `Juego${i}` : 730 + i}`,
      tienda,
      id_tienda: tienda === "epic" ? `Juego${i}` : String(730 + i),
      nombre: `Juego ${i + 1}`,
      bytes: (8 - i) * 9_000_000_000,
      tam_conocido: true,
      carpeta: `D:\\Juegos\\Juego ${i + 1}`,
      disco: "D:",
      ultimo_uso: tienda === "steam" ? hace_dias(i * 150) : null,
      actualizado: null,
      desinstalador: tienda === "gog",
      flatpak: false,
    })),
  );
export const abrir_tienda = (tienda: string, accion: string, id: string) =>
  orden<string>("abrir_tienda", { tienda, accion, id }, () => (tienda === "gog" && accion === "desinstalar" ? "desinstalador" : "tienda"));

// Folder moves, archive and backup
const ARCHIVADAS: ArchivedFolderView[] = [
  { id: "a1", origen: "C:\\Users\\Prueba\\Fotos 2015", destino: "E:\\Quorvane - Archivo\\C\\Users\\Prueba\\Fotos 2015", disco: "Copias (E:)", fecha: 1_700_000_000, bytes: 18_000_000_000, archivos: 4210, dejado: "nota", truncado: false, conectado: true, ruta_actual: "E:\\Quorvane - Archivo\\C\\Users\\Prueba\\Fotos 2015" },
  { id: "a2", origen: "C:\\Users\\Prueba\\Proyectos viejos", destino: "F:\\Quorvane - Archivo\\C\\Users\\Prueba\\Proyectos viejos", disco: "Externo (F:)", fecha: 1_690_000_000, bytes: 6_000_000_000, archivos: 980, dejado: "acceso", truncado: false, conectado: false, ruta_actual: "" },
];
const NOMBRES_DE_MUESTRA = ["Viaje\\Playa 01.jpg", "Viaje\\Playa 02.jpg", "Casa\\cumple.mp4"];
let archivadas = P.copia(ARCHIVADAS);
const carpeta_de_prueba = (ruta: string, nombre: string, tipo: string, gb: number, o: Partial<MovableFolder> = {}): MovableFolder => ({
  ruta,
  nombre,
  tipo,
  bytes: Math.round(gb * 1024 ** 3),
  archivos: Math.round(gb * 900),
  en_la_nube: 0,
  solo_copiar: false,
  ...o,
});
export const mudanza_opciones = (numero: number) =>
  orden<NewDiskMoveOptions>("mudanza_opciones", { numero }, async () => {
    await P.espera(900);
    return numero === 0
      ? {
          carpetas: [
            carpeta_de_prueba("C:\\Users\\Prueba\\OneDrive\\Documentos", "Documentos", "usuario", 4.2, { solo_copiar: true, en_la_nube: 2 * 1024 ** 3 }),
            carpeta_de_prueba("C:\\Users\\Prueba\\Pictures", "Imágenes", "usuario", 38),
            carpeta_de_prueba("C:\\Users\\Prueba\\Videos", "Videos", "usuario", 61),
            carpeta_de_prueba("C:\\Users\\Prueba\\Downloads", "Descargas", "usuario", 0),
          ],
          es_sistema: true,
          unidades: ["C:"],
        }
      : { carpetas: [carpeta_de_prueba("D:\\Datos", "Datos", "carpeta", 120)], es_sistema: false, unidades: ["D:"] };
  });
// The preview walks each folder in ten progress steps, as the program's events would.
export const mudanza_pasar = (carpetas: string[], destino: string, modo: string, avance?: Oyente, detalle?: Oyente, mudanza?: Oyente) =>
  in_shell
    ? siguiendo([["avance-accion", avance], ["detalle-mover", detalle], ["detalle-mudanza", mudanza]], () =>
        invoke_command<NewDiskMoveResult>("mudanza_pasar", { carpetas, destino, modo }),
      )
    : (async (): Promise<NewDiskMoveResult> => {
        P.estado.parar_accion = false;
        P.estado.pausa_mover = false;
        P.estado.pausa_carpeta = -1;
        const raiz = `${destino.replace(/[\\:]+$/, "")}:\\Quorvane - mudanza`;
        const pasos: NewDiskMoveStep[] = [];
        let antes = 0;
        let fin: "" | "pausado" | "cancelado" = "";
        for (const [n, ruta] of carpetas.entries()) {
          const nombre = ruta.split("\\").pop() || "carpeta";
          const paso: NewDiskMoveStep = { ruta, nombre, destino: `${raiz}\\${nombre}`, estado: "pendiente", archivos: 0, bytes: 0, en_la_nube: 0, fallidos: [], cuantos_fallidos: 0, sin_borrar: 0, acceso: "", mensaje: "" };
          pasos.push(paso);
          if (fin) continue;
          const bytes = 2 * 1024 ** 3;
          mudanza?.({ n, total: carpetas.length, nombre, bytes_antes: antes } satisfies NewDiskMoveFolder);
          const fase = (f: string) => detalle?.({ origen: ruta, destino: paso.destino, fase: f, bytes_retomados: 0, archivos_retomados: 0 } satisfies MoveDetail);
          fase("contando");
          fase("copiando");
          const ok = await P.pasos_de_avance(avance, 10, 200, (i) => ({ hechos: i * 10, total: 100, bytes: (bytes * i) / 10, bytes_total: bytes, actual: `${ruta}\\archivo ${i}.jpg`, tipica: 0, disco: destino }) satisfies ActionProgress);
          if (!ok) {
            fin = P.estado.pausa_mover ? "pausado" : "cancelado";
            paso.estado = fin === "pausado" && P.estado.pausa_carpeta >= 0 && P.estado.pausa_carpeta < n ? "pendiente" : fin;
            continue;
          }
          if (modo === "mover") fase("borrando");
          Object.assign(paso, { estado: "hecho", archivos: 100, bytes, acceso: modo === "mover" ? "listo" : "" });
          antes += bytes;
        }
        P.estado.pausa_mover = false;
        return { modo, carpeta: raiz, pasos, cancelado: fin === "cancelado", pausado: fin === "pausado", accion: null };
      })();
export const archivo_lista = () =>
  orden<{ carpetas: ArchivedFolderView[] }>("archivo_lista", {}, () => ({ carpetas: P.copia(archivadas) }));
export const archivo_buscar = (texto: string) =>
  orden<ArchiveSearchHit[]>("archivo_buscar", { texto }, () => {
    const palabras = texto.toLowerCase().split(/\s+/).filter(Boolean);
    if (palabras.join("").length < 2) return [];
    const hits: ArchiveSearchHit[] = [];
    for (const a of archivadas) {
      const hit = (ruta: string, nombre: string) => hits.push({ id: a.id, carpeta: a.origen, ruta, nombre, disco: a.disco, conectado: a.conectado });
      if (palabras.every((p) => a.origen.toLowerCase().includes(p))) hit(a.origen, a.origen.slice(a.origen.lastIndexOf("\\") + 1));
      for (const n of NOMBRES_DE_MUESTRA)
        if (palabras.every((p) => n.toLowerCase().includes(p))) hit(`${a.origen.replace(/\\+$/, "")}\\${n}`, n.slice(n.lastIndexOf("\\") + 1));
    }
    return hits.slice(0, 500);
  });
// `avance` hears every `avance-accion` for the duration of the call.
export const archivo_devolver = (id: string, avance?: Oyente) =>
  in_shell
    ? siguiendo([["avance-accion", avance]], () => invoke_command<{ carpetas: ArchivedFolderView[] }>("archivo_devolver", { id }))
    : (async () => {
        const a = archivadas.find((x) => x.id === id);
        if (!a) throw new Error(translate_text("Esa carpeta ya no está en el archivo."));
        if (!a.conectado) throw new Error(translate_text("Ese disco no está conectado."));
        await P.pasos_de_avance(avance, 10, 150, (i) => ({ hechos: i, total: 10, bytes: i * (a.bytes / 10), bytes_total: a.bytes, actual: `${a.origen}\\muestra ${i}.jpg` }));
        archivadas = archivadas.filter((x) => x.id !== id);
        return { carpetas: P.copia(archivadas) };
      })();
export const riesgo_perdida = () =>
  orden<RiskReport>("riesgo_perdida", {}, async () => {
    await P.espera(400);
    const fila = (ruta: string, raiz: string, local: number, copia: RiskFolder["copia"], donde: string | null): RiskFolder => ({
      ruta, nombre: ruta.slice(ruta.lastIndexOf("\\") + 1), raiz, bytes: local, local, copia, donde, nuevo: 1_700_000_000,
    });
    return {
      carpetas: [
        fila("C:\\Users\\Prueba\\Documents\\Fotos", "C:\\", 41_000_000_000, "otro_disco", "D:\\Fotos"),
        fila("D:\\Fotos", "D:\\", 40_000_000_000, "otro_disco", "C:\\Users\\Prueba\\Documents\\Fotos"),
        fila("D:\\Proyectos", "D:\\", 12_000_000_000, "ninguna", null),
        fila("C:\\Users\\Prueba\\OneDrive\\Trabajo", "C:\\", 3_000_000_000, "nube", "OneDrive - Personal"),
      ],
      analizados: ["C:\\", "D:\\"],
    };
  });
export const carpetas_usuario = () =>
  orden<unknown[]>("carpetas_usuario", {}, async () => {
    await P.espera(700);
    const c = (clave: string, nombre: string, i: number, en_la_nube = 0) => ({
      clave,
      nombre: translate_text(nombre),
      ruta: `C:\\Users\\Prueba\\${nombre}`,
      bytes: (6 - i) * 3e9,
      archivos: (6 - i) * 1200,
      en_la_nube,
    });
    return [c("Desktop", "Escritorio", 0), c("Personal", "Documentos", 1, 2e9), c("My Pictures", "Imágenes", 2), c("My Video", "Videos", 3), c("My Music", "Música", 4), c("{374DE290-123F-4565-9164-39C4925E467B}", "Descargas", 5)];
  });
// The dated folders of earlier backups; the preview has none.
export const copias_seguridad = () => orden<unknown[]>("copias_seguridad", {}, () => []);
export const copia_seguridad = (carpetas: string[], destino: string, avance?: Oyente) =>
  in_shell
    ? siguiendo([["avance-accion", avance]], () => invoke_command("copia_seguridad", { carpetas, destino }))
    : (async () => {
        P.estado.parar_accion = false;
        const total = 20;
        const bytes_total = carpetas.length * 4e9;
        const ok = await P.pasos_de_avance(avance, total, 200, (i) => ({
          hechos: i,
          total,
          bytes: (bytes_total * i) / total,
          bytes_total,
          actual: i < total ? `${carpetas[0] ?? ""}\\archivo ${i + 1}.jpg` : "",
        }));
        const letra = destino.charAt(0);
        return {
          copiados: ok ? total : 7,
          bytes: ok ? bytes_total : (bytes_total * 7) / total,
          fallidos: [],
          omitidos_nube: 0,
          carpeta: `${letra}:\\Quorvane - copia de seguridad\\2026-11-27 13-10`,
          cancelado: !ok,
          sin_seguir: [],
          sin_terminar: !ok,
        };
      })();
export const respaldos_google_drive = () =>
  orden<BackedUpFolder[]>("respaldos_google_drive", {}, async () => {
    await P.espera(600);
    const ruta = "C:\\Users\\Prueba\\Imágenes";
    const clases = [{ clase: "otros", bytes: 3_000_000_000, archivos: 1200 }];
    const sub = { nombre: "Viajes", ruta: `${ruta}\\Viajes`, bytes: 3_000_000_000, archivos: 1200, clases, modificado: 1_700_000_000, hijos: [] };
    return [{ ruta, existe: true, bytes: 3_000_000_000, archivos: 1200, clases, sub: [sub] }];
  });
export const plan_mover = (origen: string, destino: string) =>
  orden<unknown>("plan_mover", { origen, destino }, () => {
    const unidad = destino.charAt(0).toUpperCase();
    const nombre = origen.split("\\").pop();
    const copia = P.estado.copias.get(unidad);
    return { destino: copia ?? `${unidad}:\\Quorvane - movido\\${nombre}`, a_medias: copia !== undefined, bytes_copiados: copia ? 1_200_000_000 : 0, archivos_copiados: copia ? 240 : 0 };
  });
export const mover_carpeta_respaldo = (origen: string, destino: string, avance?: Oyente, detalle?: Oyente) =>
  in_shell
    ? siguiendo([["avance-accion", avance], ["detalle-mover", detalle]], () => invoke_command("mover_carpeta_respaldo", { origen, destino }))
    : (async () => {
        P.estado.parar_accion = false;
        P.estado.pausa_mover = false;
        const unidad = destino.charAt(0).toUpperCase();
        const lugar = `${unidad}:\\Quorvane - movido\\${origen.split("\\").pop()}`;
        const fin = (cancelado: boolean, pausado: boolean, bytes: number) => ({ destino: lugar, archivos: pausado || cancelado ? 0 : 5, bytes, fallidos: [], sin_borrar: [], cancelado, pausado, en_la_nube: 0 });
        for (const fase of ["contando", "copiando", "borrando"]) {
          detalle?.({ origen, destino: lugar, fase, bytes_retomados: 0, archivos_retomados: 0 });
          const ok = await P.pasos_de_avance(avance, 5, 200, (i) => ({ hechos: i, total: 5, bytes: i * 1e9, bytes_total: 5e9, actual: origen, tipica: 0, disco: `${unidad}:\\` }));
          if (!ok) {
            const pausa = P.estado.pausa_mover;
            if (pausa) P.estado.copias.set(unidad, lugar);
            else P.estado.copias.delete(unidad);
            P.estado.pausa_mover = false;
            return fin(true, pausa, pausa ? 2e9 : 0);
          }
        }
        P.estado.copias.delete(unidad);
        return fin(false, false, 5e9);
      })();
export const enlazar_origen = (origen: string, destino: string) =>
  orden<null>("enlazar_origen", { origen, destino }, async () => (await P.espera(300), null));
export const descartar_copia = (destino: string) => orden<null>("descartar_copia", { destino }, () => (P.estado.copias.clear(), null));
// `carpeta`: the new-disk move's folder on screen (its `n`), the one the pause means.
export const pausar_mover = (carpeta?: number) =>
  orden<null>("pausar_mover", carpeta === undefined ? {} : { carpeta }, () => ((P.estado.pausa_mover = true), (P.estado.pausa_carpeta = carpeta ?? -1), (P.estado.parar_accion = true), null));

// Alerts and forecast
export const alertas_leer = () => orden<AlertSettingsView>("alertas_leer", {}, () => P.copia(P.estado.alertas));
export const alertas_guardar = (config: AlertSettings, token: string | null = null, clave: string | null = null) =>
  orden<AlertSettingsView>("alertas_guardar", { config, token, clave }, () => {
    const a = P.estado.alertas;
    if (config.telegram && !token && !a.hay_token) throw new Error(translate_text("Falta el token del bot de Telegram."));
    a.config = P.copia(config);
    if (token !== null) a.hay_token = token !== "";
    if (clave !== null) a.hay_clave = clave !== "";
    a.guardado = "dpapi";
    return P.copia(a);
  });
export const alertas_probar = () =>
  orden<AlertChannelResult[]>("alertas_probar", {}, async () => {
    await P.espera(800);
    const c = P.estado.alertas.config;
    if (!c.telegram && !c.correo) throw new Error(translate_text("Primero activa Telegram o el correo y guarda."));
    const r: AlertChannelResult[] = [];
    if (c.telegram) r.push({ canal: "telegram", ok: true, error: "" });
    if (c.correo) r.push({ canal: "correo", ok: false, error: "535 Authentication failed" });
    return r;
  });
export const alertas_buscar_chat = (token?: string) =>
  orden<TelegramChat[]>("alertas_buscar_chat", { token: token ? token : null }, async () => {
    await P.espera(600);
    return [
      { id: "111111", nombre: "Prueba", tipo: "private" },
      { id: "222222", nombre: "Familia", tipo: "group" },
    ];
  });
export const cuando_se_llena = () => orden<FillForecast[]>("cuando_se_llena", {}, preview_forecasts);
export const crecimiento = (id: number) => orden<Crecimiento>("crecimiento", { id }, () => preview_growth(id));
