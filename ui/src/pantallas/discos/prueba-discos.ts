// Records for the Disks screen's tests, made from the program's own answer.
import salud from "../../../prueba/salud.json";
import type { Disco } from "../../cliente/tipos";
import type { DiskHealthResult, HealthReport, PhysicalDisk, StorageEvent } from "../../cliente/tipos_salud";

// The program's own --salud answer over the fixture disks (prueba/discos/hacer.sh).
export const FISICOS = salud.fisicos as unknown as PhysicalDisk[];
export const SALUD = salud.salud as unknown as Record<string, DiskHealthResult>;

export function disco(parte: Partial<PhysicalDisk> = {}): PhysicalDisk {
  return { ...structuredClone(FISICOS[1]), ...parte };
}
export function respuesta(s: Partial<HealthReport> = {}, r: Partial<DiskHealthResult> = {}): DiskHealthResult {
  const base = structuredClone(SALUD["0"]);
  // The recorded answer's own events stay out unless a test brings some.
  return { ...base, errores: [], sin_disco: [], ...r, salud: { ...base.salud, ...s } };
}
export const unidad = (letra: string, total: number, libre: number, clase = "fijo"): Disco => ({
  letra,
  raiz: `${letra}\\`,
  etiqueta: "",
  sistema_archivos: "NTFS",
  total,
  libre,
  es_sistema: letra === "C:",
  clase,
  medio: "SSD",
});
export const evento = (i: number, extra: Partial<StorageEvent> = {}): StorageEvent => ({
  fecha: "",
  segundos: 1_700_000_000 + i,
  origen: "stornvme",
  id: 11,
  nivel: "Error",
  gravedad: "falla",
  disco: 0,
  dispositivo: "",
  titulo: `Reinicio ${i}`,
  titulo_en: `Reset ${i}`,
  explicacion: "",
  explicacion_en: "",
  mensaje_windows: "",
  ...extra,
});

