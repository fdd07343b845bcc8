// Numbers, sizes, dates and durations the way the interface's language
// writes them.
import { interface_language, interface_locale, translate_and_fill } from "./idioma";

const formateadores = new Map<string, Intl.NumberFormat>();

export function format_number(valor: number, decimales = 0): string {
  const clave = `${interface_locale()}|${decimales}`;
  let f = formateadores.get(clave);
  if (!f) {
    f = new Intl.NumberFormat(interface_locale(), {
      minimumFractionDigits: decimales,
      maximumFractionDigits: decimales,
    });
    formateadores.set(clave, f);
  }
  return f.format(valor);
}

const KB = 1024;
const MB = KB * 1024;
const GB = MB * 1024;
const TB = GB * 1024;

export function format_size_text(bytes: number): string {
  const b = Number.isFinite(bytes) ? bytes : 0;
  if (b >= TB) return `${format_number(b / TB, 2)} TB`;
  if (b >= 100 * GB) return `${format_number(b / GB, 0)} GB`;
  if (b >= GB) return `${format_number(b / GB, 1)} GB`;
  if (b >= MB) return `${format_number(b / MB, 0)} MB`;
  if (b >= KB) return `${format_number(b / KB, 0)} KB`;
  return `${format_number(b, 0)} bytes`;
}

export function format_percent(fraccion: number): string {
  const signo = ["es", "fr", "de"].includes(interface_language()) ? " %" : "%";
  if (!Number.isFinite(fraccion) || fraccion <= 0) return `0${signo}`;
  if (fraccion < 0.001) return `<${format_number(0.1, 1)}${signo}`;
  const p = fraccion * 100;
  return `${format_number(p, p < 10 ? 1 : 0)}${signo}`;
}

const redondear = (n: number) => Math.floor(n + 0.5);

export const format_integer = (n: number): string => format_number(redondear(n), 0);

export const count_with_word = (n: number, singular: string, plural: string): string =>
  `${format_integer(n)} ${n === 1 ? singular : plural}`;

export function max_at_least(lista: readonly number[], piso = 1): number {
  return lista.reduce((m, x) => (x > m ? x : m), piso);
}

export function plural_text(
  cuenta: number,
  singular: string,
  plural: string,
  valores?: Record<string, string | number>,
): string {
  return translate_and_fill(cuenta === 1 ? singular : plural, {
    ...valores,
    n: format_number(Math.round(cuenta), 0),
  });
}

const dos = (n: number) => String(n).padStart(2, "0");

function fecha(segundos: number | null | undefined): Date | null {
  if (!segundos) return null;
  return new Date(segundos * 1000);
}

export function format_date(segundos: number | null | undefined): string {
  const d = fecha(segundos);
  if (!d) return "";
  return `${dos(d.getDate())}/${dos(d.getMonth() + 1)}/${dos(d.getFullYear() % 100)}`;
}

export function format_date_time(segundos: number | null | undefined): string {
  const d = fecha(segundos);
  if (!d) return "";
  return `${format_date(segundos)} ${dos(d.getHours())}:${dos(d.getMinutes())}`;
}

export function format_month_year(segundos: number | null | undefined): string {
  const d = fecha(segundos);
  if (!d) return "";
  const mes = new Intl.DateTimeFormat(interface_locale(), { month: "short" }).format(d).replace(".", "");
  return `${mes} ${d.getFullYear()}`;
}

export function format_duration(segundos: number): string {
  if (segundos < 10) return translate_and_fill("{n} segundos", { n: format_number(segundos, 1) });
  if (segundos < 90) return translate_and_fill("{n} segundos", { n: format_number(segundos, 0) });
  const s = redondear(segundos);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  if (h >= 1) return `${h} h ${dos(m)} min`;
  return `${m} min ${dos(s % 60)} s`;
}

export function format_clock(segundos: number): string {
  const s = Math.max(0, Math.floor(segundos));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return h >= 1 ? `${h}:${dos(m)}:${dos(s % 60)}` : `${dos(m)}:${dos(s % 60)}`;
}

export function format_time_left(segundos: number): string {
  if (segundos < 45) return translate_and_fill("menos de un minuto");
  if (segundos < 90) return translate_and_fill("un minuto");
  const min = Math.round(segundos / 60);
  if (min < 60) return translate_and_fill("unos {min} minutos", { min });
  const total = Math.round(min / 5) * 5;
  const h = Math.floor(total / 60);
  const resto = total % 60;
  if (h === 1 && resto === 0) return translate_and_fill("una hora");
  if (h === 1) return translate_and_fill("una hora y {resto} min", { resto });
  if (resto > 0) return translate_and_fill("unas {h} h {resto} min", { h, resto });
  return translate_and_fill("unas {h} horas", { h });
}
