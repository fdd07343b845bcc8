// Spreadsheet exports of what the user sees: findings, the folders shown
// and the large files shown. Everything in a cell comes from the analysis,
// and file names are outside input: a cell can never start a formula nor
// break out of its quotes.
import type { Disco, Hallazgo, Item, Resumen } from "../cliente/tipos";
import { t, uses_decimal_point } from "../textos/idioma";
import { format_date } from "../textos/formatos";
import { drive_of_path } from "../textos/rutas";

export type Celda = string | number | null | undefined;

export interface FormatoCsv {
  separador: string;
  decimal: string;
}

// English, Japanese and Chinese write "," and "."; the others ";" and ",".
export function csv_format(): FormatoCsv {
  return uses_decimal_point() ? { separador: ",", decimal: "." } : { separador: ";", decimal: "," };
}

// Two decimals, halves upward. The product by 100 is first cut to 15
// significant digits so that 1.005 rounds like the decimal it was meant to be.
export function round_two(n: number): number {
  const r = Math.round(Number((n * 100).toPrecision(15))) / 100;
  return r === 0 ? 0 : r;
}

function numero_corto(n: number, decimal: string): string {
  const texto = round_two(n).toFixed(2).replace(/\.?0+$/, "");
  return decimal === "." ? texto : texto.replace(".", decimal);
}

const INICIO_PELIGROSO = /^[=+\-@\t\r]/;
const PIDE_COMILLAS = /[;,"\n\r]/;

export function csv_cell(valor: Celda, formato: FormatoCsv = csv_format()): string {
  if (valor === null || valor === undefined) return "";
  if (typeof valor === "number") return Number.isFinite(valor) ? numero_corto(valor, formato.decimal) : "";
  let texto = String(valor);
  if (INICIO_PELIGROSO.test(texto)) texto = "'" + texto;
  if (PIDE_COMILLAS.test(texto)) texto = '"' + texto.replace(/"/g, '""') + '"';
  return texto;
}

// Byte order mark, CR LF between rows and none after the last.
export function csv_document(filas: readonly (readonly Celda[])[], formato: FormatoCsv = csv_format()): string {
  return "\uFEFF" + filas.map((f) => f.map((c) => csv_cell(c, formato)).join(formato.separador)).join("\r\n");
}

const dos = (n: number) => String(n).padStart(2, "0");

// "Quorvane - sugerencias 03-03-25 1507.csv"; the kind in the interface language.
export function report_file_name(tipo: string, ahora: Date = new Date()): string {
  const fecha = `${dos(ahora.getDate())}-${dos(ahora.getMonth() + 1)}-${dos(ahora.getFullYear() % 100)}`;
  const hora = `${dos(ahora.getHours())}${dos(ahora.getMinutes())}`;
  return `Quorvane - ${t(tipo)} ${fecha} ${hora}.csv`;
}

export const html_file_name = (nombre: string): string => nombre.replace(/\.csv$/, ".html");

const MIB = 1_048_576;
const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const texto = (v: unknown): string | null => (typeof v === "string" ? v : null);

export const mb = (bytes: unknown): number => num(bytes) / MIB;

// 100 × part / whole; empty when the whole is missing or 0.
export function percent(parte: number, todo: number | null | undefined): number | null {
  if (todo === null || todo === undefined || !Number.isFinite(todo) || todo === 0) return null;
  return (100 * parte) / todo;
}

const total_del_disco = (ruta: string, discos: readonly Disco[]) => drive_of_path(ruta, discos)?.total;

// Items carry `bytes`; older preview records used `tam`.
export const item_bytes = (x: Item | Record<string, unknown>): number => num(x.bytes ?? (x as Record<string, unknown>).tam);

export function risk_label(riesgo: unknown): string {
  if (riesgo === "seguro") return t("Sin riesgo");
  if (riesgo === "revisar") return t("Revisa antes");
  if (riesgo === "cuidado") return t("Cuidado");
  return "";
}

export function findings_csv(resumen: Pick<Resumen, "hallazgos" | "discos">): string {
  const discos = Array.isArray(resumen.discos) ? resumen.discos : [];
  const filas: Celda[][] = [
    ["Sugerencia", "Riesgo", "Grupo", "Acción", "Archivo o carpeta", "MB", "MB en este disco", "% del disco", "Modificado", "Qué es", "Nota", "Estado"].map((h) => t(h)),
  ];
  const fila = (h: Hallazgo, x: Item | Record<string, unknown>, estado: string): Celda[] => {
    const ruta = texto(x.ruta) ?? "";
    const bytes = item_bytes(x);
    const local = num(x.local);
    const modificado = num(x.modificado);
    return [
      texto(h.titulo),
      risk_label(h.riesgo),
      texto(h.grupo),
      texto(h.boton),
      ruta,
      mb(bytes),
      mb(local),
      percent(local === 0 ? bytes : local, total_del_disco(ruta, discos)),
      modificado === 0 ? "" : format_date(modificado),
      texto(x.que_es),
      texto(x.nota),
      estado,
    ];
  };
  for (const h of Array.isArray(resumen.hallazgos) ? resumen.hallazgos : []) {
    for (const x of Array.isArray(h.items) ? h.items : []) filas.push(fila(h, x, t("Sugerido")));
    for (const x of Array.isArray(h.pospuestos) ? h.pospuestos : []) filas.push(fila(h, x, t("No me interesa")));
  }
  return csv_document(filas);
}

export interface CarpetaExportada {
  ruta: string;
  tam: number;
  local: number;
  archivos: number;
}

// `contenedor`: the tam of the folder whose children are shown; at the top
// level (none) the sum of the shown folders.
export function folders_csv(carpetas: readonly CarpetaExportada[], discos: readonly Disco[], contenedor?: number | null): string {
  const todo = contenedor ?? carpetas.reduce((s, c) => s + num(c.tam), 0);
  const filas: Celda[][] = [["Carpeta", "MB", "MB en este disco", "Archivos", "% de la carpeta", "% del disco"].map((h) => t(h))];
  for (const c of carpetas) {
    filas.push([c.ruta, mb(c.tam), mb(c.local), num(c.archivos), percent(num(c.tam), todo), percent(num(c.tam), total_del_disco(c.ruta, discos))]);
  }
  return csv_document(filas);
}

export interface ArchivoExportado {
  ruta: string;
  bytes: number;
  local: number;
  modificado: number;
  que_es?: string | null;
}

export function large_files_csv(archivos: readonly ArchivoExportado[], discos: readonly Disco[]): string {
  const filas: Celda[][] = [["Archivo", "MB", "% del disco", "Modificado", "Sólo en la nube", "Qué es"].map((h) => t(h))];
  for (const a of archivos) {
    filas.push([
      a.ruta,
      mb(a.bytes),
      percent(num(a.bytes), total_del_disco(a.ruta, discos)),
      num(a.modificado) === 0 ? "" : format_date(a.modificado),
      num(a.local) === 0 ? t("Sí") : t("No"),
      a.que_es ?? null,
    ]);
  }
  return csv_document(filas);
}
