// Building the customer report from the answers of several commands, then
// saving it and opening it in the browser.
import * as C from "../cliente/comandos";
import type { Accion, Disco, Resumen } from "../cliente/tipos";
import { is_absolute_path } from "../textos/rutas";
import { html_file_name, report_file_name } from "./csv";
import {
  customer_report_data,
  customer_report_html,
  type CustomerFinding,
  type CustomerReportData,
  type HealthReport,
  type MachineInfo,
  type PhysicalDisk,
  type TechnicianRecord,
} from "./html";

const obj = (v: unknown): Record<string, unknown> => (v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const cadena = (v: unknown): string => (typeof v === "string" ? v : "");
const numero = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

export function technician_record(v: unknown): TechnicianRecord {
  const o = obj(v);
  return { nombre: cadena(o.nombre), contacto: cadena(o.contacto), logo: cadena(o.logo), portatil: cadena(o.portatil) };
}

export function machine_info(v: unknown): MachineInfo {
  const o = obj(v);
  return { nombre: cadena(o.nombre), sistema: cadena(o.sistema) };
}

export function physical_disks(v: unknown): PhysicalDisk[] {
  if (!Array.isArray(v)) return [];
  return v
    .map(obj)
    .filter((o) => numero(o.numero) !== null)
    .map((o) => ({ numero: o.numero as number, modelo: cadena(o.modelo), tamano: numero(o.tamano) ?? numero(o.tam) ?? 0 }));
}

// salud_disco answers {salud: HealthReport}.
export function health_report(v: unknown): HealthReport | null {
  const o = obj(v);
  const s = "salud" in o ? obj(o.salud) : o;
  return Object.keys(s).length > 0 ? (s as HealthReport) : null;
}

export function report_data(v: unknown): CustomerReportData | null {
  if (!v || typeof v !== "object" || Array.isArray(v)) return null;
  const o = obj(v);
  const hallazgos: CustomerFinding[] = (Array.isArray(o.hallazgos) ? o.hallazgos : []).map(obj).map((h) => ({
    titulo: typeof h.titulo === "string" ? h.titulo : null,
    explicacion: typeof h.explicacion === "string" ? h.explicacion : null,
    riesgo: typeof h.riesgo === "string" ? h.riesgo : null,
    accion: typeof h.accion === "string" ? h.accion : null,
    local: numero(h.local),
    cantidad: numero(h.cantidad) ?? 0,
  }));
  return { fecha: numero(o.fecha), discos: Array.isArray(o.discos) ? (o.discos as Disco[]) : null, hallazgos };
}

export interface DesdePantalla {
  resumen?: Resumen | null;
  discos?: Disco[] | null;
}

// Fails (and nothing is saved or opened) when the technician record, the
// machine facts, the save or the opening fail; the other sources only empty
// their section.
export async function build_customer_report(p: DesdePantalla, ahora: Date = new Date()): Promise<string> {
  const [tecnico, equipo, fisicos, historial, desdeDisco] = await Promise.all([
    C.tecnico_leer(),
    C.equipo_info(),
    C.discos_fisicos(false).catch(() => []),
    C.historial().catch(() => [] as Accion[]),
    p.resumen ? Promise.resolve(null) : C.tecnico_resumen().catch(() => null),
  ]);
  const discosFisicos = physical_disks(fisicos);
  const saludes = await Promise.all(discosFisicos.map((f) => C.salud_disco(f.numero).then(health_report, () => null)));
  const datos = p.resumen ? customer_report_data(p.resumen) : report_data(desdeDisco);
  const html = customer_report_html({
    tecnico: technician_record(tecnico),
    equipo: machine_info(equipo),
    fisicos: discosFisicos,
    saludes,
    discos: p.discos ?? datos?.discos ?? null,
    historial: Array.isArray(historial) ? historial : [],
    resumen: datos,
    ahora: Math.floor(ahora.getTime() / 1000),
  });
  const ruta = await C.guardar_informe(html_file_name(report_file_name("informe para el cliente", ahora)), html);
  if (typeof ruta === "string" && is_absolute_path(ruta)) await C.abrir_archivo(ruta);
  return typeof ruta === "string" ? ruta : "";
}
