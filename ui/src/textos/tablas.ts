// The translation tables, merged from the same area files the backend's
// generator reads (src/idioma/textos/*.json), by the same rules: files in
// name order, English-only entries left out of the six tables and of the
// interface's English, "en_interfaz" over "en" for the interface, keys in
// code-point order.
type Entrada = Record<string, string | boolean>;
type Area = Record<string, Entrada>;

export const IDIOMAS_CON_TABLA = ["pt", "fr", "de", "it", "ja", "zh"] as const;
export type Tabla = ReadonlyMap<string, string>;

const areas = import.meta.glob<Area>("../../../src/idioma/textos/*.json", { eager: true, import: "default" });

export function comparar_puntos_de_codigo(a: string, b: string): number {
  const ia = a[Symbol.iterator]();
  const ib = b[Symbol.iterator]();
  for (;;) {
    const x = ia.next();
    const y = ib.next();
    if (x.done || y.done) return x.done && y.done ? 0 : x.done ? -1 : 1;
    const cx = x.value.codePointAt(0)!;
    const cy = y.value.codePointAt(0)!;
    if (cx !== cy) return cx - cy;
  }
}

export function unir_areas(porArchivo: Record<string, Area>): Map<string, Tabla> {
  const entradas = new Map<string, Entrada>();
  for (const nombre of Object.keys(porArchivo).sort()) {
    for (const [clave, entrada] of Object.entries(porArchivo[nombre])) {
      // A repeated key with another text stops the backend's build; here the first stays.
      if (!entradas.has(clave)) entradas.set(clave, entrada);
    }
  }
  const claves = [...entradas.keys()].sort(comparar_puntos_de_codigo);
  const tablas = new Map<string, Map<string, string>>();
  for (const codigo of [...IDIOMAS_CON_TABLA, "en"]) tablas.set(codigo, new Map());
  for (const clave of claves) {
    const e = entradas.get(clave)!;
    if (e.solo_en === true) continue;
    for (const codigo of IDIOMAS_CON_TABLA) {
      const v = e[codigo];
      if (typeof v === "string") tablas.get(codigo)!.set(clave, v);
    }
    const en = typeof e.en_interfaz === "string" ? e.en_interfaz : e.en;
    if (typeof en === "string") tablas.get("en")!.set(clave, en);
  }
  return tablas;
}

export const tablas: Map<string, Tabla> = unir_areas(areas);
