// The answers Explorar reads, in the forms its panels draw: a number that
// is missing counts as 0, an entry without a path is left out.
import type { Crecimiento, NodoVista, Resumen } from "../../cliente/tipos";
import type { Grande } from "./logica";

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export function nodo_de(v: Record<string, unknown>): NodoVista {
  const ruta = typeof v.ruta === "string" ? v.ruta : "";
  const tam = num(v.tam);
  return {
    id: num(v.id),
    nombre: typeof v.nombre === "string" ? v.nombre : ruta,
    ruta,
    tam,
    local: typeof v.local === "number" ? v.local : tam,
    archivos: num(v.archivos),
    carpetas: num(v.carpetas),
    ...(v.protegida === true ? { protegida: true } : {}),
  };
}

export const nodos = (v: readonly unknown[] | null | undefined): NodoVista[] =>
  Array.isArray(v) ? v.filter((x) => x && typeof x === "object" && typeof x.ruta === "string").map(nodo_de) : [];

export function grandes_de(r: Resumen): Grande[] {
  const l = Array.isArray(r.grandes) ? (r.grandes as Record<string, unknown>[]) : [];
  return l
    .filter((g) => g && typeof g.ruta === "string")
    .map((g) => ({
      ruta: g.ruta as string,
      bytes: num(g.bytes),
      local: typeof g.local === "number" ? g.local : num(g.bytes),
      modificado: num(g.modificado),
      que_es: typeof g.que_es === "string" ? g.que_es : null,
    }));
}

// Growth rows keyed by lower-cased path.
export function crecimiento_de(c: Crecimiento | null): { desde: number; filas: Map<string, number> } | null {
  if (!c || !Array.isArray(c.cambios)) return null;
  const filas = new Map<string, number>();
  for (const x of c.cambios) {
    if (x && typeof x.ruta === "string" && typeof x.diferencia === "number") filas.set(x.ruta.toLowerCase(), x.diferencia);
  }
  return { desde: num(c.desde), filas };
}
