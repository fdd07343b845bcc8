// The merge of the area files (src/idioma/textos/*.json) into the interface's
// tables, by the rules the backend's generator follows: files in name order,
// English-only entries left out of the six tables and of the interface's
// English, "en_interfaz" over "en" for the interface, keys in code-point
// order. The build writes one dictionary file per language from it
// (vite.config.ts); tests merge the files in place (tablas.ts).
export type Entrada = Record<string, string | boolean>;
export type Area = Record<string, Entrada>;

export const IDIOMAS_CON_TABLA = ["pt", "fr", "de", "it", "ja", "zh"] as const;
export type Tabla = ReadonlyMap<string, string>;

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

// What a language's dictionary file holds: its own table and, for the six,
// the English table their lookup falls back on; each table as [key, text]
// pairs in table order (an object would put keys like "1" first).
export type Diccionario = Record<string, [string, string][]>;

export function tablas_del_idioma(codigo: string): string[] {
  if (codigo === "en") return ["en"];
  return (IDIOMAS_CON_TABLA as readonly string[]).includes(codigo) ? [codigo, "en"] : [];
}

export function diccionario_de(tablas: ReadonlyMap<string, Tabla>, codigo: string): Diccionario {
  const salida: Diccionario = {};
  for (const c of tablas_del_idioma(codigo)) salida[c] = [...(tablas.get(c) ?? [])];
  return salida;
}
