// What Explorar shows, worked out apart from the drawing.
import type { NodoVista } from "../../cliente/tipos";
import { path_inside_folder, trim_trailing_separators } from "../../textos/rutas";

export const MIB = 1_048_576;
export const TOPE_HIJOS = 200;
export const TOPE_MAPA = 120;
export const TOPE_SALTO = 128;

export interface Grande {
  ruta: string;
  bytes: number;
  local: number;
  modificado: number;
  que_es: string | null;
}

export interface Distribucion {
  ruta: string;
  tipos: { tipo: string; bytes: number; cantidad: number }[];
}

// Folder keys: trailing backslashes off, lower case, one backslash on.
export const folder_key = (ruta: string): string => ruta.replace(/\\+$/, "").toLowerCase() + "\\";

export const es_igual_o_dentro = (ruta: string, carpeta: string): boolean =>
  folder_key(ruta).startsWith(folder_key(carpeta));

export const quitado = (ruta: string, quitadas: readonly string[]): boolean =>
  quitadas.some((q) => es_igual_o_dentro(ruta, q));

// Loose bytes count only below the children cap: a capped list hides
// children, and their sizes would pass for loose files.
export function bytes_sueltos(tam: number, hijos: readonly { tam: number }[]): number {
  if (hijos.length >= TOPE_HIJOS) return 0;
  const suma = hijos.reduce((s, h) => s + (h.tam || 0), 0);
  return Math.max(0, tam - suma);
}

export const ID_SUELTOS = -1;

export interface CarpetaMapa extends NodoVista {
  sueltos?: boolean;
}

export function carpetas_del_mapa(nivel: readonly NodoVista[], sueltos: number, nombre_sueltos: string): CarpetaMapa[] {
  const lista: CarpetaMapa[] = [...nivel];
  if (sueltos > MIB) {
    lista.push({ id: ID_SUELTOS, nombre: nombre_sueltos, ruta: "", tam: sueltos, local: sueltos, archivos: 0, carpetas: 0, sueltos: true });
  }
  return lista.sort((a, b) => b.tam - a.tam);
}

// The boxes the map draws: the first 120, none of size 0, largest first.
export const para_el_mapa = <T extends { tam: number }>(lista: readonly T[]): T[] =>
  lista
    .slice(0, TOPE_MAPA)
    .filter((x) => x.tam > 0)
    .sort((a, b) => b.tam - a.tam);

const TIPOS: [string, string][] = [
  ["Videos", "mp4 mkv mov avi wmv webm m4v mpg mpeg flv 3gp m2ts"],
  ["Imágenes", "jpg jpeg png gif bmp tif tiff webp heic raw cr2 nef arw dng psd svg ico sai kra"],
  ["Audio", "mp3 flac wav ogg opus m4a aac wma"],
  ["Documentos", "pdf doc docx odt rtf txt md ppt pptx epub"],
  ["Hojas de cálculo y datos", "xls xlsx xlsm xlsb csv json xml pbix pbit abf db sqlite mdb accdb parquet gdb fdb mdf ldf pst ost"],
  ["Comprimidos", "zip rar 7z tar gz bz2 xz cab"],
  ["Programas", "exe msi msix dll appx iso img apk jar node"],
  ["Código", "js ts tsx jsx py rs cs java c cpp h go rb php html css scss map pyc wasm rlib pdb o obj lib"],
  ["Copias de seguridad", "bak bkp old backup bundle"],
  ["Discos virtuales", "vhd vhdx vmdk vdi qcow2"],
  ["Sistema y cachés", "sys tmp temp log dmp etl cache dat bin pak ldb crdownload part"],
];
const POR_EXTENSION = new Map<string, string>();
for (const [tipo, lista] of TIPOS) for (const e of lista.split(" ")) POR_EXTENSION.set(e, tipo);
export const OTROS = "Otros";

export function tipo_de_archivo(ruta: string): string {
  const nombre = ruta.slice(ruta.lastIndexOf("\\") + 1).toLowerCase();
  const punto = nombre.lastIndexOf(".");
  if (punto < 0) return OTROS;
  return POR_EXTENSION.get(nombre.slice(punto + 1)) ?? OTROS;
}

export const EDADES: [string, number, number][] = [
  ["Menos de 1 mes", 0, 30],
  ["1 a 6 meses", 31, 182],
  ["6 a 12 meses", 183, 365],
  ["1 a 2 años", 366, 730],
  ["2 a 5 años", 731, 1825],
  ["Más de 5 años", 1826, Infinity],
];
export const TAMANOS: [string, number, number][] = [
  ["Menos de 1 MB", 0, MIB],
  ["1 a 10 MB", MIB, 10 * MIB],
  ["10 a 100 MB", 10 * MIB, 100 * MIB],
  ["100 MB a 1 GB", 100 * MIB, 1024 * MIB],
  ["Más de 1 GB", 1024 * MIB, Infinity],
];

export function dias_desde(modificado: number, ahora: number): number {
  return Math.max(0, Math.floor((ahora - modificado) / 86400));
}
export const cubeta_edad = (dias: number): string => EDADES.find(([, a, b]) => dias >= a && dias <= b)?.[0] ?? EDADES[5][0];
export const cubeta_tamano = (bytes: number): string => TAMANOS.find(([, a, b]) => bytes >= a && bytes < b)?.[0] ?? TAMANOS[4][0];

export interface Filtros {
  tipo: string | null;
  edad: string | null;
  tamano: string | null;
}
export const SIN_FILTROS: Filtros = { tipo: null, edad: null, tamano: null };

// `mostrados` are the type slices the ring shows; "Otros" keeps the rest.
export function grandes_filtrados(
  grandes: readonly Grande[],
  quitadas: readonly string[],
  carpeta: string | null,
  f: Filtros,
  mostrados: readonly string[],
  ahora: number,
): Grande[] {
  return grandes.filter((g) => {
    if (quitado(g.ruta, quitadas)) return false;
    if (carpeta !== null && !path_inside_folder(g.ruta, carpeta)) return false;
    if (f.tipo !== null) {
      const tipo = tipo_de_archivo(g.ruta);
      if (f.tipo === OTROS ? mostrados.includes(tipo) && tipo !== OTROS : tipo !== f.tipo) return false;
    }
    if (f.edad !== null && cubeta_edad(dias_desde(g.modificado, ahora)) !== f.edad) return false;
    if (f.tamano !== null && cubeta_tamano(g.bytes) !== f.tamano) return false;
    return true;
  });
}

// The distribution of one root, or all roots summed, largest first.
export function sumar_distribucion(lista: readonly Distribucion[] | undefined, raiz: string | null) {
  const suma = new Map<string, { tipo: string; bytes: number; cantidad: number }>();
  for (const d of lista ?? []) {
    if (raiz !== null && folder_key(d.ruta) !== folder_key(raiz)) continue;
    for (const x of d.tipos ?? []) {
      const a = suma.get(x.tipo) ?? { tipo: x.tipo, bytes: 0, cantidad: 0 };
      a.bytes += x.bytes || 0;
      a.cantidad += x.cantidad || 0;
      suma.set(x.tipo, a);
    }
  }
  return [...suma.values()];
}

// Seven largest types and "Otros" for everything else.
export function anillo_de_tipos(tipos: readonly { tipo: string; bytes: number; cantidad: number }[]) {
  const orden = [...tipos].filter((x) => x.tipo !== OTROS).sort((a, b) => b.bytes - a.bytes);
  const siete = orden.slice(0, 7);
  const resto = [...orden.slice(7), ...tipos.filter((x) => x.tipo === OTROS)];
  if (resto.length) {
    siete.push({ tipo: OTROS, bytes: resto.reduce((s, x) => s + x.bytes, 0), cantidad: resto.reduce((s, x) => s + x.cantidad, 0) });
  }
  return siete.filter((x) => x.bytes > 0);
}

// The folder search needs a name: a word that is an extension or a size is not one.
export const buscar_carpetas_tambien = (texto: string): boolean => !/(^|\s)(\*\.|>)/.test(texto);

// The root that holds a path (by folder key), the first in root order.
export function raiz_que_contiene<T extends { ruta: string }>(ruta: string, raices: readonly T[]): T | undefined {
  return raices.find((r) => es_igual_o_dentro(ruta, r.ruta));
}

// From the root down, one `hijos` per level, to the folder that was found.
export async function camino_hasta(
  destino: string,
  raices: readonly NodoVista[],
  hijos: (id: number) => Promise<NodoVista[]>,
): Promise<NodoVista[] | null> {
  const raiz = raiz_que_contiene(destino, raices);
  if (!raiz) return null;
  const camino: NodoVista[] = [raiz];
  let actual = raiz;
  for (let paso = 0; paso < TOPE_SALTO && folder_key(actual.ruta) !== folder_key(destino); paso++) {
    let lista: NodoVista[];
    try {
      lista = await hijos(actual.id);
    } catch {
      return null;
    }
    const siguiente = Array.isArray(lista) ? lista.find((h) => es_igual_o_dentro(destino, h.ruta)) : undefined;
    if (!siguiente) return null;
    camino.push(siguiente);
    actual = siguiente;
  }
  return folder_key(actual.ruta) === folder_key(destino) ? camino : null;
}

// The context menu at the pointer, 260 px clear of the right edge and with
// room for its rows (36 px each and 16 more) above the bottom.
export function posicion_menu(x: number, y: number, filas: number, ancho: number, alto: number): { x: number; y: number } {
  const nx = Math.max(0, Math.min(x, ancho - 260));
  const ny = Math.max(0, Math.min(y, alto - (filas * 36 + 16)));
  return { x: nx, y: ny };
}

export const nombre_a_mostrar = (n: { nombre: string; ruta: string }): string => {
  const limpio = n.nombre.replace(/\\+$/, "");
  return limpio !== "" ? limpio : n.ruta;
};

export const carpeta_de = (ruta: string): string => {
  const r = trim_trailing_separators(ruta);
  const i = r.lastIndexOf("\\");
  return i < 0 ? "" : r.slice(0, i);
};
