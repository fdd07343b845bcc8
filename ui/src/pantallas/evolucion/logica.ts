// What the Evolución screen derives from the saved analyses, the history
// and the forecasts: places, coverage, months, comparisons and verdicts.
import type { Accion, AnalisisGuardado, Disco, FillForecast } from "../../cliente/tipos";
import { t } from "../../textos/idioma";
import { format_date, format_month_year, format_number, format_percent, format_size_text, plural_text } from "../../textos/formatos";

export interface Raiz {
  ruta: string;
  bytes: number;
}
export interface Categoria {
  regla: string;
  titulo: string;
  riesgo: string;
  local: number;
  cantidad: number;
}
export interface DiscoAnalisis {
  letra: string;
  etiqueta: string;
  total: number;
  libre: number;
}
// One saved analysis with every field the screen reads, missing ones made 0 or empty.
export interface Analisis {
  id: number;
  fecha: number;
  segundos: number;
  archivos: number;
  bytes: number;
  excluidas: number;
  cancelado: boolean;
  seguro: number;
  revisar: number;
  raices: Raiz[];
  categorias: Categoria[];
  discos: DiscoAnalisis[];
}

const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const txt = (v: unknown): string => (typeof v === "string" ? v : "");
const lista = (v: unknown): Record<string, unknown>[] => (Array.isArray(v) ? v.filter((x) => x && typeof x === "object") : []);

export function analysis_of(a: AnalisisGuardado): Analisis {
  const r = a as unknown as Record<string, unknown>;
  return {
    id: num(r.id),
    fecha: num(r.fecha),
    segundos: num(r.segundos),
    archivos: num(r.archivos),
    bytes: num(r.bytes),
    excluidas: num(r.excluidas),
    cancelado: r.cancelado === true,
    seguro: num(r.seguro),
    revisar: num(r.revisar),
    raices: lista(r.raices).map((x) => ({ ruta: txt(x.ruta), bytes: num(x.bytes) })),
    categorias: lista(r.categorias).map((x) => ({ regla: txt(x.regla), titulo: txt(x.titulo), riesgo: txt(x.riesgo), local: num(x.local), cantidad: num(x.cantidad) })),
    discos: lista(r.discos).map((x) => ({ letra: txt(x.letra), etiqueta: txt(x.etiqueta), total: num(x.total), libre: num(x.libre) })),
  };
}

export const root_text = (ruta: string): string => ruta.replace(/[\\/]+$/, "");

export function places_key(a: Analisis): string {
  return [...new Set(a.raices.map((r) => root_text(r.ruta).toLowerCase()))].sort().join("|");
}

export function places_name(a: Analisis): string {
  return [...new Set(a.raices.map((r) => root_text(r.ruta)))].join(", ");
}

export function cloud_and_network_letters(discos: readonly Disco[]): Set<string> {
  return new Set(discos.filter((d) => d.clase === "nube" || d.clase === "red").map((d) => d.letra.slice(0, 2).toUpperCase()));
}

export function coverage_text(a: Analisis, nube: ReadonlySet<string>): string {
  return a.raices
    .map((r) => {
      const texto = root_text(r.ruta);
      const dos = r.ruta.slice(0, 2).toUpperCase();
      const d = a.discos.find((x) => x.letra.toUpperCase() === dos);
      const letra = d ? d.letra : r.ruta.slice(0, 2);
      const usado = d ? d.total - d.libre : 0;
      if (nube.has(letra.slice(0, 2).toUpperCase()) || !(usado > 0)) return texto;
      const pct = format_percent(Math.min(1, r.bytes / usado));
      if (texto.length <= 2) return `${letra} ${pct}`;
      return t("{ruta} ({pct} de {letra})", { ruta: texto, pct, letra });
    })
    .join(" · ");
}

export interface Mes {
  clave: string;
  etiqueta: string;
  bytes: number;
}

// The twelve months up to the present one (local time), each with what the
// history entries not undone freed in it.
export function monthly_freed(historial: readonly Accion[], hoy = new Date()): Mes[] {
  const meses: Mes[] = [];
  for (let k = 11; k >= 0; k--) {
    const d = new Date(hoy.getFullYear(), hoy.getMonth() - k, 1);
    meses.push({ clave: `${d.getFullYear()}-${d.getMonth()}`, etiqueta: format_month_year(d.getTime() / 1000), bytes: 0 });
  }
  for (const a of historial) {
    if (a.deshecha || !num(a.fecha)) continue;
    const d = new Date(a.fecha * 1000);
    const m = meses.find((x) => x.clave === `${d.getFullYear()}-${d.getMonth()}`);
    if (m) m.bytes += num(a.bytes);
  }
  return meses;
}

export const actions_done = (historial: readonly Accion[]): number => historial.filter((a) => !a.deshecha).length;

// The first complete analysis older than `a` of the same places.
export function comparison_for(completos: readonly Analisis[], a: Analisis): Analisis | null {
  const i = completos.indexOf(a);
  const k = places_key(a);
  return completos.slice(i + 1).find((x) => places_key(x) === k) ?? null;
}

export interface LineaCambio {
  texto: string;
  tono?: "bueno" | "malo";
}

const MIB = 1_048_576;

// `menos_es_mejor`: a fall is good news (what is left to clean); otherwise a rise is (free space).
export function change_line(ahora: number, antes: number | null, menos_es_mejor: boolean, sin_comparar?: string): LineaCambio | null {
  if (antes === null) return sin_comparar ? { texto: sin_comparar } : null;
  const d = ahora - antes;
  if (Math.abs(d) < MIB) return { texto: t("igual que el análisis anterior") };
  const sube = d > 0;
  return {
    texto: `${sube ? "▲" : "▼"} ${t("{tam} contra el análisis anterior", { tam: format_size_text(Math.abs(d)) })}`,
    tono: sube !== menos_es_mejor ? "bueno" : "malo",
  };
}

export interface Grupo {
  clave: string;
  nombre: string;
  analisis: Analisis[];
}

export function place_groups(completos: readonly Analisis[]): Grupo[] {
  const grupos = new Map<string, Grupo>();
  for (const a of completos) {
    const k = places_key(a);
    let g = grupos.get(k);
    if (!g) grupos.set(k, (g = { clave: k, nombre: places_name(a), analisis: [] }));
    g.analisis.push(a);
  }
  return [...grupos.values()];
}

// "{n} días", "{n} semanas", "{n} meses", "{n} años" (to the half year).
export function time_phrase(d: number): string {
  if (d < 14) return plural_text(Math.max(1, Math.round(d)), "{n} día", "{n} días");
  if (d < 60) return plural_text(Math.round(d / 7), "{n} semana", "{n} semanas");
  if (d < 730) return plural_text(Math.round(d / 30.44), "{n} mes", "{n} meses");
  const n = Math.round((d / 365.25) * 2) / 2;
  return t("{n} años", { n: format_number(n, Number.isInteger(n) ? 0 : 1) });
}

export interface Veredicto {
  titulo: string;
  linea: string;
  tono: "cuidado" | "seguro" | "neutro";
  urgente: boolean;
}

export function verdict(f: FillForecast, ahora: number): Veredicto {
  const semana = format_size_text(Math.abs(f.por_dia) * 7);
  const desde = format_date(f.desde);
  const urgente = f.se_llena_en !== null && f.se_llena_en < 90;
  if (f.estado === "se_llena" && f.se_llena_en !== null) {
    const fin = format_date(ahora + f.se_llena_en * 86_400);
    return {
      titulo: `${t("Se llena en unos {tiempo}", { tiempo: time_phrase(f.se_llena_en) })} · ${fin}`,
      linea: t("Pierde {tam} por semana desde el {fecha}.", { tam: semana, fecha: desde }),
      tono: urgente ? "cuidado" : "neutro",
      urgente,
    };
  }
  if (f.estado === "se_vacia")
    return { titulo: t("No se está llenando"), linea: t("Gana {tam} por semana desde el {fecha}.", { tam: semana, fecha: desde }), tono: "seguro", urgente };
  if (f.estado === "estable") {
    const lejos = f.por_dia < 0 && f.libre / -f.por_dia > 1825;
    return {
      titulo: t("Estable: no se está llenando"),
      linea: lejos ? t("Pierde {tam} por semana: a este ritmo tarda más de 5 años en llenarse.", { tam: semana }) : t("Cambia muy poco desde el {fecha}.", { fecha: desde }),
      tono: "seguro",
      urgente,
    };
  }
  return {
    titulo: t("Todavía no se puede estimar"),
    linea: t("Hacen falta unos días de datos. Quorvane anota el espacio libre cada vez que la abres: en una semana ya lo puede decir."),
    tono: "neutro",
    urgente,
  };
}

export const drive_title = (etiqueta: string, letra: string): string => (etiqueta ? `${etiqueta} (${letra})` : t("Disco {letra}", { letra }));
