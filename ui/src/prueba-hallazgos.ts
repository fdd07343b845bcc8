// Findings and items for tests, whole as the backend writes them.
import type { Hallazgo, Item } from "./cliente/tipos";

export function item(ruta: string, local = 0, parte: Partial<Item> = {}): Item {
  return { ruta, bytes: local, local, modificado: 0, nota: null, que_es: null, hasta: null, ...parte };
}

export function hallazgo(parte: Partial<Hallazgo> & { id: string }): Hallazgo {
  const h: Hallazgo = {
    regla: parte.id,
    titulo: parte.id,
    explicacion: "",
    detalle: "",
    grupo: "",
    riesgo: "seguro",
    accion: "papelera",
    boton: "Mandar a la papelera",
    contexto: null,
    bytes: 0,
    local: 0,
    items: [],
    pospuestos: [],
    ...parte,
  };
  if (parte.local === undefined) h.local = h.items.reduce((s, x) => s + x.local, 0);
  if (parte.bytes === undefined) h.bytes = h.items.reduce((s, x) => s + x.bytes, 0);
  return h;
}
