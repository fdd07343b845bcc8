// The places of the start screen and the choices made on it.
import type { Aspecto, Disco, Inicio } from "../../cliente/tipos";
import { folder_key, es_igual_o_dentro } from "../explorar/logica";

export interface Lugar {
  ruta: string;
  clase: "nube" | "google" | "disco";
  nombre: string;
  disco?: Disco;
}

// Cloud folders (unless one is a Google Drive drive's root), then the
// Google Drive drives, then every other drive.
export function lugares_de(inicio: Inicio): Lugar[] {
  const google = inicio.discos.filter((d) => d.clase === "nube");
  const raices_google = new Set(google.map((d) => folder_key(d.raiz)));
  const salida: Lugar[] = [];
  for (const n of inicio.nubes) {
    if (raices_google.has(folder_key(n.ruta))) continue;
    salida.push({ ruta: n.ruta, clase: "nube", nombre: n.nombre });
  }
  for (const d of google) salida.push({ ruta: d.raiz, clase: "google", nombre: `Google Drive (${d.letra})`, disco: d });
  for (const d of inicio.discos) {
    if (d.clase === "nube") continue;
    salida.push({ ruta: d.raiz, clase: "disco", nombre: d.etiqueta, disco: d });
  }
  return salida;
}

export const es_elegido = (l: Lugar, seleccion: readonly string[]): boolean =>
  seleccion.some((s) => folder_key(s) === folder_key(l.ruta));

// The places chosen now; an empty `seleccion` means the system drives and
// every cloud folder.
export function elegidos(lugares: readonly Lugar[], seleccion: readonly string[]): Lugar[] {
  const propios = lugares.filter((l) => es_elegido(l, seleccion));
  if (seleccion.length) return propios;
  return [...lugares.filter((l) => l.clase === "disco" && l.disco?.es_sistema), ...lugares.filter((l) => l.clase === "nube")];
}

// A click on a place: the last chosen place stays chosen; entries of
// `seleccion` that are not places here are kept.
export function alternar(lugares: readonly Lugar[], seleccion: readonly string[], l: Lugar): string[] {
  const ahora = elegidos(lugares, seleccion);
  const claves = new Set(lugares.map((x) => folder_key(x.ruta)));
  const ajenas = seleccion.filter((s) => !claves.has(folder_key(s)));
  const esta = ahora.some((x) => folder_key(x.ruta) === folder_key(l.ruta));
  if (esta && ahora.length === 1) return [...seleccion.length ? seleccion : [...ajenas, l.ruta]];
  const nuevas = esta ? ahora.filter((x) => folder_key(x.ruta) !== folder_key(l.ruta)) : [...ahora, l];
  const orden = lugares.filter((x) => nuevas.some((n) => n === x));
  return [...ajenas, ...orden.map((x) => x.ruta)];
}

export const excluidas_en = (excluidas: readonly string[], ruta: string): string[] =>
  excluidas.filter((e) => folder_key(e) !== folder_key(ruta) && es_igual_o_dentro(e, ruta));

export const activas = (aspectos: readonly Aspecto[], apagados: readonly string[]): number =>
  aspectos.filter((a) => !apagados.includes(a.id)).length;

// Folder picker: unticking drops the exclusions inside, ticking removes it.
export function excluir(excluidas: readonly string[], ruta: string): string[] {
  const k = folder_key(ruta);
  return [...excluidas.filter((e) => !folder_key(e).startsWith(k)), ruta];
}
export const incluir = (excluidas: readonly string[], ruta: string): string[] =>
  excluidas.filter((e) => folder_key(e) !== folder_key(ruta));
export const esta_excluida = (excluidas: readonly string[], ruta: string): boolean =>
  excluidas.some((e) => folder_key(e) === folder_key(ruta));

export function excluir_todas(excluidas: readonly string[], rutas: readonly string[]): string[] {
  return rutas.reduce<string[]>((l, r) => excluir(l, r), [...excluidas]);
}
export function incluir_todas(excluidas: readonly string[], rutas: readonly string[]): string[] {
  const claves = new Set(rutas.map(folder_key));
  return excluidas.filter((e) => !claves.has(folder_key(e)));
}

export const sangria = (nivel: number): number => 12 + 22 * nivel;
