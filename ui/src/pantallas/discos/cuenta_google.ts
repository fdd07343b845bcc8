// What the Google account card and its move dialog work out: how full the
// account is, how much of it is this PC's backup, what each backed-up
// subfolder is and whether it can go, and which drives can take a folder.
import type { Disco } from "../../cliente/tipos";
import type { BackedUpFolder, BackedUpSubfolder, ClassTotal } from "../../cliente/tipos_riesgo";
import { t } from "../../textos/idioma";
import { format_size_text } from "../../textos/formatos";

export type Llenado = "llena" | "casi" | "bien";

export function fill_state(d: Pick<Disco, "total" | "libre">): Llenado {
  if (d.total <= 0) return "bien";
  const f = (d.total - d.libre) / d.total;
  return f >= 0.98 ? "llena" : f >= 0.9 ? "casi" : "bien";
}

// Label, colour (a CSS variable) and sentence of each content class.
export const CLASES: Record<string, { etiqueta: string; color: string; frase: string }> = {
  modelos_ia: { etiqueta: "Modelos de IA", color: "var(--s1)", frase: "Modelos de inteligencia artificial descargados (por ejemplo de Hugging Face)." },
  datos_ia: { etiqueta: "Datos de trabajo de IA", color: "var(--s2)", frase: "Datos intermedios que genera un programa de IA mientras trabaja (.f32, .npy)." },
  python: { etiqueta: "Entornos de Python", color: "var(--s3)", frase: "Un entorno de Python: las bibliotecas que instala un programa para funcionar." },
  node: { etiqueta: "node_modules", color: "var(--apagado)", frase: "Dependencias de un proyecto de JavaScript (node_modules)." },
  compilado: { etiqueta: "Compilados", color: "var(--apagado)", frase: "Resultados de compilar un programa." },
  comprimidos: { etiqueta: "Comprimidos e instaladores", color: "var(--s4)", frase: "Comprimidos e instaladores descargados (.zip, .7z…)." },
  programas: { etiqueta: "Programas (.exe, .dll)", color: "var(--s5)", frase: "Programas y bibliotecas (.exe, .dll) que vienen con alguna herramienta." },
  maquinas: { etiqueta: "Discos virtuales", color: "var(--apagado)", frase: "Discos de máquinas virtuales." },
  videos: { etiqueta: "Videos", color: "var(--s7)", frase: "Videos." },
  audio: { etiqueta: "Audio", color: "var(--s6)", frase: "Archivos de audio (WAV, FLAC…)." },
  temporal_drive: { etiqueta: "Subida en curso de Google Drive", color: "var(--revisar)", frase: "Archivos de distinto tipo." },
  otros: { etiqueta: "Otros archivos", color: "var(--apagado)", frase: "Archivos de distinto tipo." },
};
export const REGENERABLES = new Set(["modelos_ia", "python", "node", "compilado", "comprimidos", "programas", "datos_ia", "temporal_drive", "maquinas"]);
const HERRAMIENTAS = new Set(["python", "node", "compilado", "temporal_drive"]);

export const class_label = (clase: string): string => (CLASES[clase] ? t(CLASES[clase].etiqueta) : clase);

export interface Desglose {
  s: number; // what the account uses, at least 1
  c: number; // this PC's backed-up folders
  l: number; // My Drive as seen in the drive, 0 when unknown
  u: number; // the rest
}

export function account_breakdown(usado: number, carpetas: readonly BackedUpFolder[], en_mi_unidad: number | null): Desglose {
  const s = Math.max(1, usado);
  const c = Math.min(s, carpetas.reduce((x, f) => x + f.bytes, 0));
  const l = en_mi_unidad === null ? 0 : Math.min(s - c, en_mi_unidad);
  return { s, c, l, u: Math.max(0, s - c - l) };
}

// The bar's segments, name and bytes, the empty ones left out.
export function breakdown_segments(d: Desglose, letra: string, mi_unidad_conocida: boolean): { nombre: string; bytes: number; color: string }[] {
  const r = [{ nombre: t("Respaldo de carpetas de esta PC"), bytes: d.c, color: "var(--revisar)" }];
  if (mi_unidad_conocida) r.push({ nombre: t("Mi unidad (lo que ves en {letra})", { letra }), bytes: d.l, color: "var(--s1)" });
  r.push({
    nombre: mi_unidad_conocida ? t("Gmail, Fotos, papelera de Drive y otras computadoras") : t("Mi unidad, Gmail, Fotos y papelera de Drive"),
    bytes: d.u,
    color: "var(--linea)",
  });
  return r.filter((x) => x.bytes > 0);
}

// Days since `modificado`, in words; "sin fecha" for none.
export function age_text(modificado: number, ahora_s = Date.now() / 1000): string {
  if (!modificado) return t("sin fecha");
  const dias = Math.max(0, Math.floor((ahora_s - modificado) / 86400));
  return dias === 0 ? t("hoy") : dias === 1 ? t("ayer") : t("hace {n} días", { n: dias });
}

const primera_minuscula = (s: string) => s.charAt(0).toLowerCase() + s.slice(1);

function summary(clases: readonly ClassTotal[], bytes: number): string {
  const partes = clases
    .filter((c) => c.bytes >= 0.03 * bytes)
    .slice(0, 4)
    .map((c) => `${format_size_text(c.bytes)} ${t("de")} ${primera_minuscula(class_label(c.clase))}`);
  if (partes.length <= 1) return partes.join("");
  return `${partes.slice(0, -1).join(", ")} ${t("y")} ${partes[partes.length - 1]}`;
}

export type Veredicto = "si" | "revisar" | "no" | "vacia";
export interface Juicio {
  titulo: string;
  que_es: string;
  veredicto: Veredicto;
  razon: string;
}

export const VEREDICTOS: Record<Veredicto, string> = { si: "Se puede borrar", revisar: "Revísala antes", no: "No la toques", vacia: "Vacía" };

// What an entry is and whether it can go; `padre` for a child row.
export function judge_entry(e: BackedUpSubfolder, padre: BackedUpSubfolder | null, ahora_s = Date.now() / 1000): Juicio {
  const n = e.nombre.toLowerCase();
  const sesion = padre && padre.nombre.toLowerCase() === "codex" ? /^(\d{4})-(\d{2})-(\d{2})$/.exec(e.nombre) : null;
  const titulo = sesion
    ? t("Sesión de Codex del {fecha}", { fecha: `${sesion[3]}/${sesion[2]}/${sesion[1].slice(2)}` })
    : e.nombre || t("(archivos sueltos)");
  if (e.bytes === 0) return { titulo, que_es: t("Está vacía."), veredicto: "vacia", razon: t("No ocupa espacio: no hace falta hacer nada.") };
  if (n === ".tmp.driveupload")
    return {
      titulo,
      que_es: t("Lo que Google Drive está subiendo a tu cuenta en este momento (copias temporales)."),
      veredicto: "no",
      razon: t("La maneja Google Drive y se vacía sola cuando termina de subir. Si sacas del respaldo la carpeta pesada, lo que estaba subiendo se cancela solo."),
    };
  if (n === ".tmp.drivedownload")
    return {
      titulo,
      que_es: t("Lo que Google Drive está descargando a esta PC en este momento (copias temporales)."),
      veredicto: "no",
      razon: t("La maneja Google Drive y se vacía sola cuando termina de descargar."),
    };
  if (n === "codex" && !padre)
    return {
      titulo,
      que_es: t("La carpeta de trabajo de Codex, la app de programación con IA de OpenAI: guarda los proyectos de cada sesión en una carpeta por fecha."),
      veredicto: "revisar",
      razon: t("Las sesiones que ya no usas se pueden borrar o mover; las que tienen trabajo que quieres conservar, muévelas a otro disco. Abajo está cada sesión con lo que tiene y cuándo se usó."),
    };
  const resumen = summary(e.clases, e.bytes);
  const primera = e.clases[0];
  const que_es = [
    titulo !== e.nombre ? `${titulo}.` : "",
    resumen ? `${t("Tiene")} ${resumen}.` : "",
    primera && primera.bytes >= 0.6 * e.bytes && CLASES[primera.clase] ? t(CLASES[primera.clase].frase) : "",
  ]
    .filter(Boolean)
    .join(" ");
  const f = e.clases.filter((c) => REGENERABLES.has(c.clase)).reduce((s, c) => s + c.bytes, 0);
  const h = e.clases.filter((c) => HERRAMIENTAS.has(c.clase)).reduce((s, c) => s + c.bytes, 0);
  const cuando = age_text(e.modificado, ahora_s);
  const reciente = e.modificado > 0 && Math.floor((ahora_s - e.modificado) / 86400) < 14;
  let veredicto: Veredicto = "revisar";
  let razon: string;
  if (f >= 0.2 * e.bytes && f < 0.6 * e.bytes)
    razon = t("Hay dos partes. {regen} se vuelve a descargar o a generar: eso se puede borrar sin problema. {propio} puede ser trabajo tuyo: abre alguno antes de decidir y, si lo quieres, muévelo a otro disco.", {
      regen: summary(e.clases.filter((c) => REGENERABLES.has(c.clase)), e.bytes),
      propio: summary(e.clases.filter((c) => !REGENERABLES.has(c.clase)), e.bytes),
    });
  else if (f >= 0.6 * e.bytes && h < 0.6 * e.bytes)
    razon = t("Casi todo se puede volver a conseguir (modelos, instaladores, datos generados), pero puede haber algo propio: conviene moverla a otro disco antes que borrarla.");
  else if (f >= 0.6 * e.bytes && reciente)
    razon = t("Casi todo se vuelve a descargar o a generar, pero se usó {cuando}: puede ser un proyecto en curso. Si ya terminó, se puede borrar; si no, muévela.", { cuando });
  else if (f >= 0.6 * e.bytes) {
    veredicto = "si";
    razon = t("Casi todo se vuelve a descargar o a generar, y no se toca desde {cuando}. No hace falta guardarla en la nube: se puede borrar o mover.", { cuando });
  } else if (primera && (primera.clase === "audio" || primera.clase === "videos"))
    razon = t("Pueden ser resultados de tu trabajo. Abre alguno antes de decidir: si los quieres, muévelos a otro disco; si eran pruebas, se pueden borrar.");
  else razon = t("Hay de todo: ábrela y mira qué es antes de decidir.");
  return { titulo, que_es, veredicto, razon };
}

export const actionable = (e: BackedUpSubfolder, j: Juicio): boolean => !!e.nombre && j.veredicto !== "no" && j.veredicto !== "vacia";

// ---- the move dialog

const MARGEN = 268_435_456; // 256 MiB

export const source_letter = (ruta: string): string => ruta.charAt(0).toUpperCase();
export const drive_letter = (d: Pick<Disco, "letra">): string => d.letra.charAt(0).toUpperCase();

// The drives a folder may go to, most free space first.
export function candidate_drives(unidades: readonly Disco[]): Disco[] {
  return unidades.filter((u) => u.clase !== "nube" && u.clase !== "red").sort((a, b) => b.libre - a.libre);
}

export const fits = (d: Disco, bytes: number, origen: string): boolean =>
  drive_letter(d) === origen || d.libre > bytes * 1.02 + MARGEN;

export function first_choice(candidatos: readonly Disco[], bytes: number, origen: string, sugerido?: Disco | null): string | null {
  if (sugerido && candidatos.some((c) => drive_letter(c) === drive_letter(sugerido)) && fits(sugerido, bytes, origen)) return drive_letter(sugerido);
  const d = candidatos.find((c) => drive_letter(c) !== origen && fits(c, bytes, origen));
  return d ? drive_letter(d) : null;
}

// Once the plans are in: the first drive in candidate order holding a half-done copy, if any.
export function choice_after_plans(candidatos: readonly Disco[], planes: Readonly<Record<string, { a_medias: boolean }>>): string | null {
  const d = candidatos.find((c) => planes[drive_letter(c)]?.a_medias);
  return d ? drive_letter(d) : null;
}

// The drive proposed for moves: most free space, neither cloud nor the system's.
export function suggested_destination(unidades: readonly Disco[]): Disco | null {
  return [...unidades].filter((u) => u.clase !== "nube" && !u.es_sistema).sort((a, b) => b.libre - a.libre)[0] ?? null;
}

export interface PlanMover {
  destino: string;
  a_medias: boolean;
  bytes_copiados: number;
  archivos_copiados: number;
}

export interface MoveOutcome {
  destino: string;
  archivos: number;
  bytes: number;
  fallidos: string[];
  sin_borrar: string[];
  cancelado: boolean;
  pausado: boolean;
  en_la_nube: number;
}

export type Desenlace = "cancelado" | "pausado" | "faltan" | "nada" | "completo";
export function outcome_kind(o: MoveOutcome): Desenlace {
  if (o.cancelado && !o.pausado) return "cancelado";
  if (o.pausado) return o.fallidos.length ? "faltan" : "pausado";
  if (o.fallidos.length) return "nada";
  return "completo";
}

export const is_codex_folder = (ruta: string): boolean => /\\documents\\codex$/i.test(ruta);

// ---- speed figures of the copy phase

export interface Muestra {
  ms: number;
  hechos: number;
  bytes: number;
}

// Bytes and files per second over the last `ventana_ms` (at least two
// samples spanning more than a second), else null.
export function window_rate(muestras: readonly Muestra[], ventana_ms: number): { bytes: number; archivos: number } | null {
  if (muestras.length < 2) return null;
  const ultima = muestras[muestras.length - 1];
  const dentro = muestras.filter((x) => ultima.ms - x.ms <= ventana_ms);
  if (dentro.length < 2) return null;
  const lapso = (ultima.ms - dentro[0].ms) / 1000;
  if (lapso <= 1) return null;
  return { bytes: (ultima.bytes - dentro[0].bytes) / lapso, archivos: (ultima.hechos - dentro[0].hechos) / lapso };
}

export function speed_figures(
  muestras: readonly Muestra[],
  avance: { bytes: number; bytes_total: number } | null,
): { falta: number | null; archivos_por_segundo: number; bytes_5s: number | null; promedio_5s: number | null } {
  const r60 = window_rate(muestras, 60_000) ?? window_rate(muestras, Infinity);
  const r5 = window_rate(muestras, 5_000);
  const falta = avance && r60 && r60.bytes > 0 ? Math.max(0, avance.bytes_total - avance.bytes) / r60.bytes : null;
  return {
    falta,
    archivos_por_segundo: r5?.archivos ?? r60?.archivos ?? 0,
    bytes_5s: r5?.bytes ?? null,
    promedio_5s: r5 && r5.archivos > 0 ? r5.bytes / r5.archivos : null,
  };
}

// The physical disk of a drive letter: its class text and typical speed in bytes per second (0 unknown).
export function drive_speed(
  fisicos: readonly { clase: string; clase_en: string; velocidad_tipica_mb_s: number; particiones: { letra: string }[] }[],
  letra: string,
  ingles: boolean,
): { clase: string; tipica: number } | null {
  const d = fisicos.find((f) => f.particiones.some((p) => p.letra && p.letra.charAt(0).toUpperCase() === letra));
  if (!d) return null;
  return { clase: (ingles ? d.clase_en : d.clase) || "", tipica: d.velocidad_tipica_mb_s > 0 ? d.velocidad_tipica_mb_s * 1_048_576 : 0 };
}

// ---- the card on the Suggestions screen

// A root lies on a drive when its first two characters, upper-cased, are the drive's letter.
const en_unidad = (ruta: string, d: Pick<Disco, "letra">) => ruta.slice(0, 2).toUpperCase() === d.letra.replace(/:$/, "").toUpperCase() + ":";

// One card per cloud drive that is not fine: compact when no root of the
// analysis lies on it; My Drive's size known when a root is the whole drive.
export function suggestion_cards(
  unidades: readonly Disco[],
  raices: readonly { ruta: string; tam: number }[],
): { disco: Disco; compacta: boolean; en_mi_unidad: number | null }[] {
  return unidades
    .filter((u) => u.clase === "nube" && fill_state(u) !== "bien")
    .map((u) => {
      const suyas = raices.filter((r) => en_unidad(r.ruta, u));
      const entera = suyas.some((r) => r.ruta.replace(/[\\/]+$/, "").length <= 2);
      return { disco: u, compacta: suyas.length === 0, en_mi_unidad: entera ? suyas.reduce((s, r) => s + r.tam, 0) : null };
    });
}
