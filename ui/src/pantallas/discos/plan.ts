// The per-disk action plan: which steps apply, the stored marks, the brand
// for the web searches and the warranty report.
import type { Disco } from "../../cliente/tipos";
import type { DiskHealthResult, PhysicalDisk } from "../../cliente/tipos_salud";
import { escape_html } from "../../informes/html";
import { drive_of } from "./logica";

export type Paso = "copia" | "firmware" | "espacio" | "energia" | "conexion" | "garantia";
export type Marcas = Partial<Record<Paso, number>>;
const PASOS: readonly Paso[] = ["copia", "firmware", "espacio", "energia", "conexion", "garantia"];

export const is_nvme = (d: PhysicalDisk) => d.bus.toUpperCase().includes("NVME");

export const plan_visible = (r: DiskHealthResult) =>
  r.salud.estado === "falla" || r.salud.estado === "atencion" || r.errores.length > 0;

export const marks_key = (d: Pick<PhysicalDisk, "serie" | "numero">) => `quorvane.plan.${d.serie ? d.serie : String(d.numero)}`;

export function read_marks(d: Pick<PhysicalDisk, "serie" | "numero">): Marcas {
  try {
    const v = JSON.parse(localStorage.getItem(marks_key(d)) ?? "null");
    if (!v || typeof v !== "object" || Array.isArray(v)) return {};
    const m: Marcas = {};
    for (const p of PASOS) if (typeof v[p] === "number" && Number.isFinite(v[p])) m[p] = v[p];
    return m;
  } catch {
    return {};
  }
}

export function write_marks(d: Pick<PhysicalDisk, "serie" | "numero">, m: Marcas): void {
  try {
    localStorage.setItem(marks_key(d), JSON.stringify(m));
  } catch {
    // a full or refused storage keeps the marks for this visit only
  }
}

export function first_repair_mark(m: Marcas): number | null {
  const v = (["firmware", "conexion", "energia", "espacio"] as const).map((k) => m[k]).filter((x): x is number => typeof x === "number");
  return v.length ? Math.min(...v) : null;
}

export function plan_space(d: PhysicalDisk, unidades: readonly Disco[]) {
  const vol = d.particiones.map((p) => (p.letra ? drive_of(unidades, p.letra) : undefined)).filter((u): u is Disco => !!u);
  const total = vol.reduce((s, u) => s + u.total, 0);
  const libre = vol.reduce((s, u) => s + u.libre, 0);
  const parte = total === 0 ? 1 : libre / total;
  return { volumenes: vol, total, libre, parte, liberar: Math.max(0, total * 0.25 - libre) };
}

export function plan_steps(d: PhysicalDisk, r: DiskHealthResult, unidades: readonly Disco[]): Paso[] {
  const pasos: Paso[] = ["copia", "firmware"];
  if (plan_space(d, unidades).parte < 0.2) pasos.push("espacio");
  if (is_nvme(d) && r.errores.length > 0) pasos.push("energia");
  pasos.push("conexion", "garantia");
  return pasos;
}

export function brand_of(modelo: string): string {
  const m = modelo.trim().toUpperCase();
  if (m.startsWith("WDC") || m.startsWith("WD")) return "Western Digital";
  if (/^ST[0-9]/.test(m)) return "Seagate";
  if (/^CT[0-9]/.test(m)) return "Crucial";
  if (m.startsWith("SAMSUNG")) return "Samsung";
  if (m.startsWith("KINGSTON")) return "Kingston";
  return modelo.trim().split(/\s+/)[0] ?? "";
}

export const web_search = (consulta: string) => `https://duckduckgo.com/?q=${encodeURIComponent(consulta)}`;

export const report_file_name = (modelo: string) => `${modelo.replace(/[^A-Za-z0-9_.-]+/g, "_")}-garantia.html`;

export interface TextosInforme {
  t: (s: string) => string;
  par: (es: string, en: string) => string;
  tam: (b: number) => string;
  fecha_hora: (s: number) => string;
}

// Every value from the disk is outside input: escaped, "—" when missing.
export function warranty_report(d: PhysicalDisk, r: DiskHealthResult, ahora: number, x: TextosInforme): string {
  const e = (v: unknown) => (v === null || v === undefined || v === "" ? "—" : escape_html(String(v)));
  const s = r.salud;
  const con = (v: number | null, suf: string) => (typeof v === "number" ? `${v}${suf}` : null);
  const conexion =
    typeof d.pcie_generacion === "number" && d.pcie_generacion > 0
      ? `PCIe ${d.pcie_generacion}.0 x${d.pcie_carriles ?? "?"}`
      : d.bus;
  const filas: [string, unknown][] = [
    ["Modelo", d.modelo],
    ["Número de serie", d.serie],
    ["Firmware", d.firmware],
    ["Capacidad", x.tam(d.tamano)],
    ["Conexión", conexion],
    ["Salud estimada", con(s.salud_pct, " %")],
    ["Estado", x.par(s.veredicto, s.veredicto_en)],
    ["Temperatura", con(s.temperatura, " °C")],
    ["Encendido", con(s.horas_encendido, " h")],
    ["Escrito en total", typeof s.bytes_escritos === "number" ? x.tam(s.bytes_escritos) : null],
    ["Desgaste", con(s.desgaste_pct, " %")],
    ["Sectores reasignados", s.sectores_reasignados],
    ["Errores de medio", s.errores_medio],
  ];
  const fila = (a: string, b: string) => `<tr><td>${a}</td><td>${b}</td></tr>`;
  const eventos = r.errores
    .slice(0, 200)
    .map((ev) => fila(e(x.fecha_hora(ev.segundos)), `${e(ev.origen)} ${e(ev.id)}: ${e(x.par(ev.titulo, ev.titulo_en))}`))
    .join("");
  const atributos = s.atributos.map((a) => fila(`${e(a.id_hex)} ${e(x.par(a.nombre, a.nombre_en))}`, e(x.par(a.valor, a.valor_en)))).join("");
  return (
    `<!doctype html><html lang="es"><head><meta charset="utf-8"><title>${e(d.modelo)} - informe</title></head><body>` +
    `<h1>${e(x.t("Informe del disco para la garantía"))}</h1><p>${e(x.fecha_hora(ahora))} · Quorvane</p>` +
    `<table>${filas.map(([a, b]) => fila(e(x.t(a)), e(b))).join("")}</table>` +
    `<h2>${e(x.t("Avisos de Windows (últimos 30 días)"))}: ${r.errores.length}</h2>` +
    `<table><tr><th>${e(x.t("Fecha"))}</th><th>${e(x.t("Qué pasó"))}</th></tr>${eventos}</table>` +
    `<h2>${e(x.t("Atributos SMART"))}</h2><table>${atributos}</table></body></html>`
  );
}
