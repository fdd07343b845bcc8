// The Analizando screen's arithmetic and texts, kept apart from React so
// they can be checked on their own: the remaining-time estimate, the phase
// rate, the phase names and sentences, and each root's fraction.
import { interface_language, t } from "../../textos/idioma";
import { format_date_time, format_integer, format_size_text, format_time_left } from "../../textos/formatos";

export interface RaizProgreso {
  ruta: string;
  bytes: number;
  archivos: number;
  estimado: number | null;
  terminada: boolean;
}
export interface Encontrado {
  id: string;
  titulo: string;
  riesgo: string;
  bytes: number;
  cantidad: number;
}
export interface EventoProgreso {
  archivos: number;
  bytes: number;
  carpetas: number;
  actual: string;
  segundos: number;
  raices: RaizProgreso[];
  encontrado: Encontrado[];
  fase: string;
  fase_hechos: number;
  fase_total: number;
  fase_detalle: string;
  fases: { codigo: string; segundos: number }[];
  cambios_desde: number;
}

export const EVENTO_VACIO: EventoProgreso = {
  archivos: 0, bytes: 0, carpetas: 0, actual: "", segundos: 0, raices: [], encontrado: [], fase: "",
  fase_hechos: 0, fase_total: 0, fase_detalle: "", fases: [], cambios_desde: 0,
};

// Remaining time: points of (elapsed seconds, done bytes) over the last
// minute, and the smoothed estimate in seconds.
export interface Estimacion {
  puntos: { s: number; hecho: number }[];
  estimado: number | null;
}
export const ESTIMACION_INICIAL: Estimacion = { puntos: [], estimado: null };

export function update_estimate(previa: Estimacion, e: EventoProgreso): Estimacion {
  const raices = e.raices;
  if (raices.length === 0 || raices.some((r) => !r.estimado) || e.segundos < 6) return previa;
  const total = raices.reduce((s, r) => s + (r.estimado ?? 0), 0);
  const hecho = raices.reduce(
    (s, r) => s + (r.terminada ? (r.estimado ?? r.bytes) : Math.min(r.bytes, r.estimado ?? r.bytes)),
    0,
  );
  const puntos = [...previa.puntos, { s: e.segundos, hecho }].filter((p) => p.s >= e.segundos - 60);
  const primero = puntos[0];
  const tramo = e.segundos - primero.s;
  const ritmo = tramo > 3 ? (hecho - primero.hecho) / tramo : hecho / e.segundos;
  if (!(ritmo > 0)) return { puntos, estimado: previa.estimado };
  const crudo = Math.max(0, (total - hecho) / ritmo);
  return { puntos, estimado: previa.estimado === null ? crudo : 0.85 * previa.estimado + 0.15 * crudo };
}

// Rate of `fase_hechos` over the last 4 s of the same phase.
export interface Ritmo {
  puntos: { fase: string; s: number; hechos: number }[];
  ritmo: number;
}
export const RITMO_INICIAL: Ritmo = { puntos: [], ritmo: 0 };

export function update_phase_rate(previo: Ritmo, e: EventoProgreso): Ritmo {
  if (!e.fase) return previo;
  const puntos = [
    ...previo.puntos.filter((p) => p.fase === e.fase && p.s >= e.segundos - 4),
    { fase: e.fase, s: e.segundos, hechos: e.fase_hechos },
  ];
  const a = puntos[0];
  const b = puntos[puntos.length - 1];
  const tramo = b.s - a.s;
  return { puntos, ritmo: tramo > 0.5 ? (b.hechos - a.hechos) / tramo : 0 };
}

const NOMBRES: Record<string, string> = {
  preparando: "Preparando",
  cambios: "Leyendo los cambios del disco",
  tabla: "Leyendo la tabla del disco",
  recorriendo: "Recorriendo carpetas",
  lugares: "Midiendo temporales y cachés",
  repetidos: "Comparando repetidos",
  fotos: "Comparando fotos",
  armando: "Armando las sugerencias",
  guardando: "Guardando",
};

export const phase_name = (codigo: string): string => (NOMBRES[codigo] ? t(NOMBRES[codigo]) : codigo);

const DE_RECORRIDO = new Set(["", "recorriendo", "preparando", "cambios", "tabla"]);
export const is_walking_phase = (fase: string): boolean => DE_RECORRIDO.has(fase);

// The line under the heading.
export function status_line(e: EventoProgreso, estimado: number | null): string {
  if (is_walking_phase(e.fase))
    return estimado === null ? t("Calculando cuánto falta…") : t("Faltan {falta}.", { falta: format_time_left(estimado) });
  const nombre = phase_name(e.fase);
  const etapa = interface_language() === "de" ? nombre : nombre.charAt(0).toLocaleLowerCase() + nombre.slice(1);
  return t("Ya se recorrió todo; ahora: {etapa}.", { etapa });
}

// What the current phase is doing; empty for a phase without a sentence.
export function phase_sentence(e: EventoProgreso, ritmo: number): string {
  const hechos = format_integer(e.fase_hechos);
  const total = format_integer(e.fase_total);
  switch (e.fase) {
    case "preparando":
      return t("Leyendo qué discos hay y cómo está cada uno.");
    case "cambios": {
      const base = e.cambios_desde
        ? t("Leyendo los cambios desde el análisis del {fecha}.", { fecha: format_date_time(e.cambios_desde) })
        : t("Leyendo los cambios desde el último análisis.");
      return e.fase_total === 0 ? `${base} ${t("Si Windows pidió permiso de administrador, acéptalo en su ventana.")}` : base;
    }
    case "tabla":
      return e.fase_total > 0
        ? t("Leyendo la tabla de archivos del disco (NTFS): {hechos} de {total} registros.", { hechos, total })
        : t("Leyendo la tabla de archivos del disco (NTFS). Si Windows pidió permiso de administrador, acéptalo en su ventana.");
    case "recorriendo":
      return t("Recorriendo cada carpeta y anotando nombres, tamaños y fechas.");
    case "lugares": {
      const base = t("Ya se recorrieron las carpetas. Falta medir temporales y cachés conocidos ({hechos} de {total}).", { hechos, total });
      return e.fase_detalle ? `${base} ${t("Ahora: {que}.", { que: e.fase_detalle })}` : base;
    }
    case "repetidos": {
      const tam = format_size_text(e.fase_hechos);
      const vel = format_size_text(ritmo);
      if (e.fase_total > 0 && ritmo > 0) {
        const falta = format_time_left(Math.max(0, (e.fase_total - e.fase_hechos) / ritmo));
        return t(
          "Comparando el contenido de los archivos grandes que pesan lo mismo: {tam} leídos de como mucho {total} ({vel}/s). Falta, como mucho, {falta}.",
          { tam, total: format_size_text(e.fase_total), vel, falta },
        );
      }
      return t(
        "Leyendo el contenido de los archivos grandes que pesan lo mismo, para confirmar cuáles son idénticos: {tam} leídos ({vel}/s).",
        { tam, vel },
      );
    }
    case "fotos":
      return e.fase_total > 0
        ? t("Mirando cada foto en miniatura para encontrar las casi iguales: {hechos} de {total}.", { hechos, total })
        : t("Mirando cada foto en miniatura para encontrar las casi iguales.");
    case "armando":
      return t("Juntando todo lo encontrado en sugerencias, con su explicación y su riesgo.");
    case "guardando":
      return t("Guardando el análisis para poder compararlo en Evolución.");
    default:
      return "";
  }
}

// 0..1, or null when it cannot be known.
export function root_fraction(r: RaizProgreso): number | null {
  if (r.terminada) return 1;
  if (r.estimado) return Math.min(0.99, r.bytes / r.estimado);
  return null;
}

export function root_percent(r: RaizProgreso): string {
  const f = root_fraction(r);
  if (r.terminada) return t("Listo");
  if (f === null) return "…";
  return `${Math.floor(f * 100)} %`;
}

export const RIESGOS: Record<string, string> = { seguro: "Sin riesgo", revisar: "Revisa antes", cuidado: "Cuidado" };

// "Error: x" -> "x".
export const error_text = (e: unknown): string => String(e instanceof Error ? e.message : e).replace(/^Error:\s*/, "");

// Tolerant reading of one payload: missing fields read as zero or empty.
export function read_event(p: unknown): EventoProgreso {
  const o = (p ?? {}) as Partial<EventoProgreso>;
  return {
    ...EVENTO_VACIO,
    ...o,
    raices: Array.isArray(o.raices) ? o.raices : [],
    encontrado: Array.isArray(o.encontrado) ? o.encontrado : [],
    fases: Array.isArray(o.fases) ? o.fases : [],
  };
}
