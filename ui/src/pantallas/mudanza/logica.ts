// The new-disk move's rules, apart from drawing: the disk and destination
// choices, what fits, the dialog's state and how each answer and event
// changes it, the live figures and the texts that depend on them.
import type { Accion as EntradaHistorial, Disco } from "../../cliente/tipos";
import type { DiskHealthResult, PhysicalDisk } from "../../cliente/tipos_salud";
import type { ActionProgress, MoveDetail, MovableFolder, NewDiskMoveFolder, NewDiskMoveOptions, NewDiskMoveResult, NewDiskMoveStep } from "../../cliente/tipos_mudanza";
import type { EstadoOperacion } from "../../marco/contexto";
import type { Muestra } from "../comunes/GraficoVelocidad";
import { HERRAMIENTAS_CLONADO } from "../../config";
import { t } from "../../textos/idioma";
import { format_integer, plural_text } from "../../textos/formatos";

export const MAX_MUESTRAS = 2400;
export const VENTANA_MS = 60_000;
// The remaining time is a guess until the run has gone on this long.
export const FALTA_DESDE_S = 8;
// Room kept free on the new drive: 2 % and 256 MiB.
export const MARGEN_BYTES = 268_435_456;

export type Modo = "copiar" | "mover";

export const es_local = (u: Disco) => u.clase === "fijo" || u.clase === "extraible";
const primera = (letra: string) => letra.trim().charAt(0).toUpperCase();

export const nombre_unidad = (u: Disco) => (u.etiqueta ? `${u.etiqueta} (${u.letra})` : t("Disco {letra}", { letra: u.letra }));

export interface EleccionDisco {
  numero: number;
  nombre: string;
  unidades: Disco[];
  tamano: number;
  es_sistema: boolean;
}

// One choice per physical disk that holds a local drive; without the list,
// one per local drive, numbered by its place.
export function disk_choices(fisicos: readonly PhysicalDisk[], unidades: readonly Disco[]): EleccionDisco[] {
  const locales = unidades.filter(es_local);
  if (fisicos.length === 0)
    return locales.map((u, i) => ({ numero: i, nombre: nombre_unidad(u), unidades: [u], tamano: u.total, es_sistema: u.es_sistema }));
  const r: EleccionDisco[] = [];
  for (const d of fisicos) {
    const letras = new Set(d.particiones.map((p) => primera(p.letra ?? "")).filter(Boolean));
    const suyas = locales.filter((u) => letras.has(primera(u.letra)));
    if (suyas.length === 0) continue;
    r.push({ numero: d.numero, nombre: d.modelo || t("Disco {n}", { n: d.numero }), unidades: suyas, tamano: d.tamano, es_sistema: d.es_sistema });
  }
  return r;
}

export function destination_choices(elecciones: readonly EleccionDisco[], origen: number | null, unidades: readonly Disco[]): Disco[] {
  const o = elecciones.find((e) => e.numero === origen);
  if (!o) return [];
  const del_origen = new Set(o.unidades.map((u) => primera(u.letra)));
  return unidades.filter((u) => es_local(u) && !del_origen.has(primera(u.letra))).sort((a, b) => b.libre - a.libre);
}

export const fits = (libre: number, bytes: number) => libre > bytes * 1.02 + MARGEN_BYTES;

// The card on a disk's detail: nearly full or troubled, and another drive to pass to.
export function disk_card_reason(d: PhysicalDisk, r: DiskHealthResult | string | undefined, unidades: readonly Disco[]): "falla" | "lleno" | null {
  const letras = new Set(d.particiones.map((p) => primera(p.letra ?? "")).filter(Boolean));
  const suyas = unidades.filter((u) => letras.has(primera(u.letra)));
  const total = suyas.reduce((s, u) => s + u.total, 0);
  const libre = suyas.reduce((s, u) => s + u.libre, 0);
  const lleno = total > 0 && libre < total * 0.1;
  const salud = typeof r === "object" && r ? r : null;
  const falla = !!salud && (salud.salud?.estado === "falla" || salud.salud?.estado === "atencion" || (salud.errores?.length ?? 0) > 0);
  if (!lleno && !falla) return null;
  if (!unidades.some((u) => es_local(u) && !letras.has(primera(u.letra)))) return null;
  return falla ? "falla" : "lleno";
}

// The maker's cloning tool for the new drive's model, or none.
export function cloning_tool(modelo: string | undefined | null): { nombre: string; direccion: string } | null {
  const m = (modelo ?? "").trim().toUpperCase();
  if (!m) return null;
  if (m.includes("SAMSUNG") || m.startsWith("MZ-")) return HERRAMIENTAS_CLONADO.samsung;
  if (m.startsWith("WD") || m.includes("WESTERN DIGITAL") || m.includes("SANDISK")) return HERRAMIENTAS_CLONADO.wd;
  if (/^CT\d/.test(m) || m.includes("CRUCIAL")) return HERRAMIENTAS_CLONADO.crucial;
  if (m.includes("KINGSTON") || ["SA400", "SNV", "SKC", "SFYR", "SEDC"].some((p) => m.startsWith(p))) return HERRAMIENTAS_CLONADO.kingston;
  return null;
}

export function error_text(e: unknown): string {
  const s = e instanceof Error ? e.message : String(e ?? "");
  return s.replace(/^Error:\s*/, "");
}

// ---- the dialog's state

export interface Estado {
  unidades: Disco[] | null;
  fisicos: PhysicalDisk[] | null;
  paso: 1 | 2 | 3 | 4;
  origen: number | null;
  destino: string | null;
  opciones: { numero: number; valor: NewDiskMoveOptions | null; error: string | null } | null;
  fuera: ReadonlySet<string>;
  modo: Modo;
  fallando: boolean;
  corriendo: boolean;
  avance: ActionProgress | null;
  detalle: MoveDetail | null;
  carpeta: NewDiskMoveFolder | null;
  resultado: NewDiskMoveResult | null;
  error: string | null;
  parada: "" | "pausa" | "cancelar";
  panel: boolean;
  inicio: number;
  transcurrido: number;
  muestras: Muestra[];
  ventana: { ms: number; bytes: number }[];
  archivos_antes: number;
  // The files of the folder in progress not yet added to `archivos_antes`.
  hechos_pendientes: number;
  // What was asked of the last run, kept for its size and the "Seguir" run.
  tam_corrida: number;
  interrumpidas: MovidaInterrumpida[];
}

export function estado_inicial(origen: number | null, fallando: boolean, unidades: readonly Disco[] | null): Estado {
  return {
    unidades: unidades ? [...unidades] : null,
    fisicos: null,
    paso: 1,
    origen,
    destino: null,
    opciones: null,
    fuera: new Set(),
    modo: fallando ? "copiar" : "mover",
    fallando,
    corriendo: false,
    avance: null,
    detalle: null,
    carpeta: null,
    resultado: null,
    error: null,
    parada: "",
    panel: false,
    inicio: 0,
    transcurrido: 0,
    muestras: [],
    ventana: [],
    archivos_antes: 0,
    hechos_pendientes: 0,
    tam_corrida: 0,
    interrumpidas: [],
  };
}

export type Accion =
  | { tipo: "unidades"; unidades: Disco[] }
  | { tipo: "fisicos"; fisicos: PhysicalDisk[] }
  | { tipo: "historial"; historial: EntradaHistorial[] }
  | { tipo: "retomar"; letra: string }
  | { tipo: "origen"; numero: number }
  | { tipo: "destino"; letra: string }
  | { tipo: "paso"; paso: 1 | 2 | 3 }
  | { tipo: "opciones_pedidas"; numero: number }
  | { tipo: "opciones"; numero: number; valor: NewDiskMoveOptions }
  | { tipo: "opciones_fallo"; numero: number; error: string }
  | { tipo: "marcar"; ruta: string; incluida: boolean }
  | { tipo: "modo"; modo: Modo }
  | { tipo: "empezar"; carpetas: string[]; tam: number; ahora: number }
  | { tipo: "avance"; carga: ActionProgress; ahora: number }
  | { tipo: "detalle"; carga: MoveDetail }
  | { tipo: "carpeta"; carga: NewDiskMoveFolder }
  | { tipo: "respuesta"; resultado: NewDiskMoveResult }
  | { tipo: "fallo"; error: string }
  | { tipo: "reloj"; ahora: number }
  | { tipo: "panel"; abierto: boolean }
  | { tipo: "parar"; como: "pausa" | "cancelar" };

export const carpetas_elegidas = (e: Estado): MovableFolder[] => (e.opciones?.valor?.carpetas ?? []).filter((c) => !e.fuera.has(c.ruta));

// The folders to send, those set apart as cloud folders, and the size to pass.
export function a_enviar(e: Estado): { enviar: MovableFolder[]; nube: MovableFolder[]; bytes: number } {
  const elegidas = carpetas_elegidas(e);
  const nube = e.modo === "mover" ? elegidas.filter((c) => c.solo_copiar) : [];
  const enviar = e.modo === "mover" ? elegidas.filter((c) => !c.solo_copiar) : elegidas;
  return { enviar, nube, bytes: enviar.reduce((s, c) => s + c.bytes, 0) };
}

// The options to ask for now, or none.
export function opciones_que_faltan(e: Estado): number | null {
  if (e.paso < 2 || e.origen === null) return null;
  return e.opciones?.numero === e.origen ? null : e.origen;
}

// Each held step is replaced by the new one of the same folder; new folders go last.
export function merge_results(tenido: NewDiskMoveResult | null, nuevo: NewDiskMoveResult): NewDiskMoveResult {
  if (!tenido) return nuevo;
  const por_ruta = new Map(nuevo.pasos.map((p) => [p.ruta, p]));
  const tenidas = new Set(tenido.pasos.map((p) => p.ruta));
  return { ...nuevo, pasos: [...tenido.pasos.map((p) => por_ruta.get(p.ruta) ?? p), ...nuevo.pasos.filter((p) => !tenidas.has(p.ruta))] };
}

const SIN_TERMINAR = new Set(["pausado", "faltan", "pendiente"]);
export const folders_to_continue = (r: NewDiskMoveResult | null): string[] => (r ? r.pasos.filter((p) => SIN_TERMINAR.has(p.estado)).map((p) => p.ruta) : []);

// A move the history holds as interrupted (its process died and the next
// start could not prove its copy): its folders go on into their copies with
// the same drive, in move mode.
export interface MovidaInterrumpida {
  id: number;
  carpetas: string[];
  nombres: string[];
  letra: string;
  bytes: number;
}

export function interrupted_moves(historial: readonly EntradaHistorial[]): MovidaInterrumpida[] {
  const r: MovidaInterrumpida[] = [];
  for (const a of historial) {
    if (a.tipo !== "mudanza" || a.deshecha || !a.interrumpida) continue;
    const items = a.items.filter((i) => /^[A-Za-z]:\\/.test(i.destino ?? ""));
    if (items.length === 0) continue;
    const letra = `${items[0].destino!.charAt(0).toUpperCase()}:`;
    const mismas = items.filter((i) => i.destino!.charAt(0).toUpperCase() === letra.charAt(0));
    r.push({
      id: a.id,
      carpetas: mismas.map((i) => i.ruta),
      nombres: mismas.map((i) => i.ruta.replace(/[\\]+$/, "").split("\\").pop() || i.ruta),
      letra,
      bytes: mismas.reduce((s, i) => s + i.bytes, 0),
    });
  }
  return r;
}

// At most MAX_MUESTRAS: a sample past that halves the list, keeping the last.
export function add_sample(muestras: readonly Muestra[], m: Muestra): Muestra[] {
  const base = muestras.length >= MAX_MUESTRAS ? muestras.filter((_, i) => i % 2 === (muestras.length - 1) % 2) : [...muestras];
  base.push(m);
  return base;
}

export function add_to_window(ventana: readonly { ms: number; bytes: number }[], s: { ms: number; bytes: number }) {
  const r = [...ventana, s];
  while (r.length > 2 && s.ms - r[0].ms > VENTANA_MS) r.shift();
  return r;
}

// Bytes a second over the window; none until two samples lie a second apart.
export function speed(ventana: readonly { ms: number; bytes: number }[]): number {
  if (ventana.length < 2) return 0;
  const a = ventana[0];
  const b = ventana[ventana.length - 1];
  const s = (b.ms - a.ms) / 1000;
  if (s < 1) return 0;
  return Math.max(0, (b.bytes - a.bytes) / s);
}

export const bytes_hechos = (e: Estado) => (e.avance?.bytes ?? 0) + (e.carpeta?.bytes_antes ?? 0);
export const fraction = (hechos: number, total: number) => Math.max(0, Math.min(1, hechos / Math.max(1, total)));
export const remaining_seconds = (total: number, hechos: number, v: number): number | null => (v > 0 ? Math.max(0, total - hechos) / v : null);

export function falta(e: Estado): number | null {
  if (e.transcurrido <= FALTA_DESDE_S) return null;
  return remaining_seconds(e.tam_corrida, bytes_hechos(e), speed(e.ventana));
}

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : 0);

export function reducir(e: Estado, a: Accion): Estado {
  switch (a.tipo) {
    case "unidades":
      return { ...e, unidades: a.unidades };
    case "fisicos":
      return { ...e, fisicos: a.fisicos };
    case "historial":
      return { ...e, interrumpidas: interrupted_moves(a.historial) };
    case "retomar":
      return e.corriendo ? e : { ...e, destino: a.letra, modo: "mover" };
    case "origen":
      return e.corriendo ? e : { ...e, origen: a.numero, destino: null };
    case "destino":
      return e.corriendo ? e : { ...e, destino: a.letra };
    case "paso":
      return e.corriendo ? e : { ...e, paso: a.paso };
    case "opciones_pedidas":
      return { ...e, opciones: { numero: a.numero, valor: null, error: null } };
    case "opciones":
    case "opciones_fallo":
      // An answer for a disk no longer chosen, or no longer awaited, is dropped.
      if (e.origen !== a.numero || e.opciones?.numero !== a.numero || e.opciones.valor || e.opciones.error !== null) return e;
      if (a.tipo === "opciones_fallo") return { ...e, opciones: { numero: a.numero, valor: null, error: a.error } };
      return { ...e, opciones: { numero: a.numero, valor: a.valor, error: null }, fuera: new Set(a.valor.carpetas.filter((c) => !(c.bytes > 0)).map((c) => c.ruta)) };
    case "marcar": {
      const fuera = new Set(e.fuera);
      if (a.incluida) fuera.delete(a.ruta);
      else fuera.add(a.ruta);
      return { ...e, fuera };
    }
    case "modo":
      return e.corriendo ? e : { ...e, modo: a.modo };
    case "empezar":
      if (!e.destino || a.carpetas.length === 0 || e.corriendo) return e;
      return {
        ...e,
        corriendo: true,
        parada: "",
        panel: false,
        error: null,
        avance: null,
        detalle: null,
        carpeta: null,
        muestras: [],
        ventana: [],
        archivos_antes: 0,
        hechos_pendientes: 0,
        inicio: a.ahora,
        transcurrido: 0,
        tam_corrida: a.tam,
        paso: 4,
      };
    case "avance": {
      if (!e.corriendo) return e;
      const carga = { ...a.carga, hechos: num(a.carga.hechos), bytes: num(a.carga.bytes), total: num(a.carga.total), bytes_total: num(a.carga.bytes_total) };
      const n: Estado = { ...e, avance: carga, hechos_pendientes: carga.hechos };
      if (e.detalle?.fase !== "copiando") return n;
      const b = bytes_hechos(n);
      return {
        ...n,
        muestras: add_sample(e.muestras, { ms: a.ahora, bytes: b, hechos: e.archivos_antes + carga.hechos }),
        ventana: add_to_window(e.ventana, { ms: a.ahora, bytes: b }),
      };
    }
    case "detalle":
      return e.corriendo ? { ...e, detalle: a.carga } : e;
    case "carpeta":
      if (!e.corriendo) return e;
      return { ...e, archivos_antes: e.archivos_antes + e.hechos_pendientes, hechos_pendientes: 0, carpeta: { ...a.carga, bytes_antes: num(a.carga.bytes_antes) } };
    case "respuesta":
      return { ...e, corriendo: false, resultado: merge_results(e.resultado, a.resultado) };
    case "fallo":
      return { ...e, corriendo: false, error: a.error };
    case "reloj":
      return e.corriendo ? { ...e, transcurrido: Math.max(e.transcurrido, (a.ahora - e.inicio) / 1000) } : e;
    case "panel":
      return e.corriendo ? { ...e, panel: a.abierto } : e;
    case "parar":
      // Only the first stop is taken: the choices lock after it.
      return e.corriendo && e.parada === "" ? { ...e, parada: a.como } : e;
  }
}

// ---- texts

export function estado_para_el_marco(e: Estado): EstadoOperacion | null {
  if (e.corriendo) {
    const f = falta(e);
    return {
      titulo: e.carpeta ? t("Pasando {nombre} al disco nuevo", { nombre: e.carpeta.nombre }) : t("Pasando al disco nuevo"),
      fraccion: fraction(bytes_hechos(e), e.tam_corrida),
      falta: f ?? undefined,
      listo: false,
    };
  }
  if (e.resultado) return { titulo: t("Pasar al disco nuevo: terminó"), listo: true };
  return null;
}

export function titulo_avance(e: Estado): string {
  if (e.corriendo)
    return e.carpeta
      ? t("Carpeta {n} de {total}: {nombre}", { n: format_integer(e.carpeta.n + 1), total: format_integer(e.carpeta.total), nombre: e.carpeta.nombre })
      : t("Empezando…");
  const r = e.resultado;
  if (!r) return t("No se pudo empezar");
  if (r.pausado) return t("En pausa");
  if (r.cancelado) return t("Se canceló");
  return t("Listo: {n} de {total} carpetas", { n: format_integer(r.pasos.filter((p) => p.estado === "hecho").length), total: format_integer(r.pasos.length) });
}

export function fase_texto(d: MoveDetail | null): string {
  if (!d || d.fase === "contando") return t("Contando los archivos…");
  if (d.fase === "borrando") return t("Borrando el original (ya está todo copiado y verificado)");
  return t("Copiando y verificando cada archivo");
}

export type Tono = "seguro" | "revisar" | "neutro" | "cuidado";

export function fila_paso(p: NewDiskMoveStep): { insignia: string; tono: Tono; detalle: string } {
  switch (p.estado) {
    case "hecho": {
      const partes = [p.destino];
      if (p.acceso === "listo") partes.push(t("quedó un acceso en el lugar de antes"));
      else if (p.acceso) partes.push(p.acceso);
      if (p.sin_borrar > 0)
        partes.push(plural_text(p.sin_borrar, "{n} archivo estaba abierto y quedó también en el original", "{n} archivos estaban abiertos y quedaron también en el original"));
      return { insignia: t("Listo"), tono: "seguro", detalle: partes.filter(Boolean).join(" · ") };
    }
    case "faltan":
      return {
        insignia: t("Faltan archivos"),
        tono: "revisar",
        detalle: plural_text(
          p.cuantos_fallidos,
          "{n} archivo no se pudo copiar (en uso o sin permiso): no se borró nada. Al seguir, sólo se copia lo que falta.",
          "{n} archivos no se pudieron copiar (en uso o sin permiso): no se borró nada. Al seguir, sólo se copia lo que falta.",
        ),
      };
    case "pausado":
    {
      const partes = [t("Lo copiado quedó en {destino}: al seguir, sigue desde ahí.", { destino: p.destino })];
      if (p.sin_borrar > 0)
        partes.push(plural_text(p.sin_borrar, "{n} archivo quedó también en el original", "{n} archivos quedaron también en el original"));
      return { insignia: t("En pausa"), tono: "neutro", detalle: partes.join(" · ") };
    }
    case "pendiente":
      return { insignia: t("Pendiente"), tono: "neutro", detalle: t("No se llegó a empezar.") };
    case "cancelado":
      return { insignia: t("Cancelado"), tono: "neutro", detalle: t("Se borró lo que se había copiado de esta carpeta: quedó como estaba.") };
    default:
      return { insignia: t("No se hizo"), tono: "cuidado", detalle: p.mensaje };
  }
}

export function nota_nube(nube: readonly MovableFolder[]): string {
  if (nube.length === 0) return "";
  const n = plural_text(
    nube.length,
    '{n} carpeta está en la nube y no se mueve (se borraría también de la nube): para ésa usa "Copiar".',
    '{n} carpetas están en la nube y no se mueven (se borrarían también de la nube): para ésas usa "Copiar".',
  );
  return `${n} ${nube.map((c) => c.nombre).join(", ")}`;
}

// ---- answers, read defensively: a missing field is empty, never a crash

const texto = (v: unknown) => (typeof v === "string" ? v : "");
const lista = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const objeto = (v: unknown): Record<string, unknown> => (v && typeof v === "object" ? (v as Record<string, unknown>) : {});

export function leer_opciones(v: unknown): NewDiskMoveOptions {
  const o = objeto(v);
  return {
    carpetas: lista(o.carpetas)
      .map(objeto)
      .filter((c) => texto(c.ruta) !== "")
      .map((c) => ({
        ruta: texto(c.ruta),
        nombre: texto(c.nombre),
        tipo: texto(c.tipo),
        bytes: num(c.bytes),
        archivos: num(c.archivos),
        en_la_nube: num(c.en_la_nube),
        solo_copiar: c.solo_copiar === true,
      })),
    es_sistema: o.es_sistema === true,
    unidades: lista(o.unidades).map(texto),
  };
}

export function leer_resultado(v: unknown): NewDiskMoveResult {
  const o = objeto(v);
  return {
    modo: texto(o.modo),
    carpeta: texto(o.carpeta),
    pasos: lista(o.pasos)
      .map(objeto)
      .map((p) => ({
        ruta: texto(p.ruta),
        nombre: texto(p.nombre),
        destino: texto(p.destino),
        estado: texto(p.estado),
        archivos: num(p.archivos),
        bytes: num(p.bytes),
        en_la_nube: num(p.en_la_nube),
        fallidos: lista(p.fallidos).map(texto),
        cuantos_fallidos: num(p.cuantos_fallidos),
        sin_borrar: num(p.sin_borrar),
        acceso: texto(p.acceso),
        mensaje: texto(p.mensaje),
      })),
    cancelado: o.cancelado === true,
    pausado: o.pausado === true,
    accion: o.accion && typeof o.accion === "object" ? (o.accion as NewDiskMoveResult["accion"]) : null,
  };
}
