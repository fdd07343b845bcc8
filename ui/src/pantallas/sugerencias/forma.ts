// Answers read whole: a value of the wrong shape becomes an empty or zero
// field, and an entry without its path is left out, so no screen breaks on it.
import type { Accion, Hallazgo, Item, ResultadoAccion } from "../../cliente/tipos";

type Obj = Record<string, unknown>;
const obj = (v: unknown): Obj | null => (v && typeof v === "object" && !Array.isArray(v) ? (v as Obj) : null);
const texto = (v: unknown) => (typeof v === "string" ? v : "");
const texto_o_nulo = (v: unknown) => (typeof v === "string" ? v : null);
const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : 0);
const lista = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

export function leer_item(v: unknown): Item | null {
  const o = obj(v);
  if (!o || typeof o.ruta !== "string") return null;
  const x: Item = {
    ruta: o.ruta,
    bytes: num(o.bytes),
    local: num(o.local),
    modificado: num(o.modificado),
    nota: texto_o_nulo(o.nota),
    que_es: texto_o_nulo(o.que_es),
    hasta: typeof o.hasta === "number" && Number.isFinite(o.hasta) ? o.hasta : null,
  };
  if (typeof o.ultima_de === "number") x.ultima_de = o.ultima_de;
  if (Array.isArray(o.unidades)) x.unidades = o.unidades.filter((u): u is string => typeof u === "string");
  if (typeof o.original === "string") x.original = o.original;
  return x;
}

const items = (v: unknown) => lista(v).map(leer_item).filter((x): x is Item => !!x);

export function leer_hallazgo(v: unknown): Hallazgo | null {
  const o = obj(v);
  if (!o || typeof o.id !== "string") return null;
  return {
    id: o.id,
    regla: texto(o.regla),
    titulo: texto(o.titulo),
    explicacion: texto(o.explicacion),
    detalle: texto(o.detalle),
    grupo: texto(o.grupo),
    riesgo: texto(o.riesgo),
    accion: texto(o.accion),
    boton: texto(o.boton),
    contexto: texto_o_nulo(o.contexto),
    bytes: num(o.bytes),
    local: num(o.local),
    items: items(o.items),
    pospuestos: items(o.pospuestos),
  };
}

// A finding that leaves the screen: null, or nothing left in it.
export const sin_nada = (h: Hallazgo | null) => !h || (h.items.length === 0 && h.pospuestos.length === 0);

function leer_accion(v: unknown): Accion | null {
  const o = obj(v);
  if (!o || typeof o.id !== "number" || typeof o.tipo !== "string") return null;
  return {
    id: o.id,
    fecha: num(o.fecha),
    titulo: texto(o.titulo),
    tipo: o.tipo,
    items: lista(o.items)
      .map(obj)
      .filter((x): x is Obj => !!x && typeof x.ruta === "string")
      .map((x) => ({ ruta: x.ruta as string, bytes: num(x.bytes) })),
    bytes: num(o.bytes),
    fallidos: lista(o.fallidos).filter((x): x is string => typeof x === "string"),
    deshecha: o.deshecha === true,
    se_puede_deshacer: o.se_puede_deshacer === true,
    regla: texto(o.regla),
    ...(num(o.items_devueltos) > 0 ? { items_devueltos: num(o.items_devueltos), bytes_devueltos: num(o.bytes_devueltos) } : {}),
  };
}

export function leer_resultado(v: unknown): { resultado: ResultadoAccion; hallazgo: Hallazgo | null } {
  const o = obj(v) ?? {};
  const r = obj(o.resultado) ?? {};
  return {
    resultado: {
      hechos: num(r.hechos),
      bytes: num(r.bytes),
      fallidos: lista(r.fallidos).filter((x): x is string => typeof x === "string"),
      accion: leer_accion(r.accion),
      cancelado: r.cancelado === true,
      ...(typeof r.aviso === "string" ? { aviso: r.aviso } : {}),
    },
    hallazgo: leer_hallazgo(o.hallazgo),
  };
}

export const leer_historial = (v: unknown): Accion[] | null => (Array.isArray(v) ? v.map(leer_accion).filter((x): x is Accion => !!x) : null);
