// The interface's language and the lookup of its texts. Every text is keyed
// by its Spanish wording; a language's tables (its own and the English one)
// come in its dictionary file, fetched the first time it is chosen.
import { Fragment, createElement, type ReactNode } from "react";
import { tablas_del_idioma, type Diccionario, type Tabla } from "./unir";

export interface IdiomaInterfaz {
  codigo: string;
  nombre: string;
  html: string;
  locale: string;
}

export const interface_languages: readonly IdiomaInterfaz[] = [
  { codigo: "es", nombre: "Español", html: "es", locale: "es-AR" },
  { codigo: "en", nombre: "English", html: "en", locale: "en-US" },
  { codigo: "pt", nombre: "Português (Brasil)", html: "pt-BR", locale: "pt-BR" },
  { codigo: "fr", nombre: "Français", html: "fr", locale: "fr-FR" },
  { codigo: "de", nombre: "Deutsch", html: "de", locale: "de-DE" },
  { codigo: "it", nombre: "Italiano", html: "it", locale: "it-IT" },
  { codigo: "ja", nombre: "日本語", html: "ja", locale: "ja-JP" },
  { codigo: "zh", nombre: "简体中文", html: "zh-CN", locale: "zh-CN" },
];

let actual: IdiomaInterfaz = interface_languages[0];
let tablas = new Map<string, Tabla>();

export function set_interface_language(codigo: unknown): void {
  actual = interface_languages.find((l) => l.codigo === codigo) ?? interface_languages[0];
  if (typeof document !== "undefined") document.documentElement.lang = actual.html;
}
export const interface_language = (): string => actual.codigo;
export const interface_locale = (): string => actual.locale;
export const uses_decimal_point = (): boolean => ["en", "ja", "zh"].includes(actual.codigo);

// Tests swap the tables for small ones (or for all of them, merged in place).
export function usar_tablas(t: ReadonlyMap<string, Tabla>): void {
  tablas = new Map(t);
  plantillas.clear();
  pedidos.clear();
}

// The dictionary files asked for, one request per file for the page's life.
const pedidos = new Map<string, Promise<void>>();

// Whether the language's tables are here (Spanish needs none).
export const idioma_listo = (codigo: unknown): boolean => tablas_del_idioma(String(codigo)).every((x) => tablas.has(x));

// Fetches what a language's lookup needs (nothing for Spanish) before the
// interface switches to it. A file that cannot be read or parsed leaves its
// tables empty, so texts fall back to English or Spanish; a later choice of
// the language asks again.
export function cargar_idioma(codigo: unknown): Promise<void> {
  const c = String(codigo);
  const faltan = tablas_del_idioma(c).filter((x) => !tablas.has(x));
  if (!faltan.length) return Promise.resolve();
  let p = pedidos.get(c);
  if (!p) {
    p = fetch(`/idiomas/${c}.json`)
      .then((r) => (r.ok ? (r.json() as Promise<Diccionario>) : Promise.reject(new Error(`HTTP ${r.status}`))))
      .then((d) => {
        if (!faltan.every((x) => Array.isArray(d?.[x]))) throw new Error("not a dictionary");
        for (const x of faltan) {
          if (tablas.has(x)) continue;
          tablas.set(x, new Map(d[x].filter((e) => Array.isArray(e) && typeof e[0] === "string" && typeof e[1] === "string")));
          plantillas.delete(x);
        }
      })
      .catch(() => {
        pedidos.delete(c);
      });
    pedidos.set(c, p);
  }
  return p;
}

interface Plantilla {
  re: RegExp;
  nombres: string[];
  destino: string;
}
const plantillas = new Map<string, Plantilla[]>();
const MARCADOR = /\{([A-Za-z0-9_]+)\}/g;
// Only syntax characters: with the "u" flag an escaped "-" is not a valid pattern.
const escapar = (s: string) => s.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");

// A text with placeholders as a pattern that gives `destino`, or nothing when
// it has fewer letters than `minimo` or two placeholders side by side.
function plantilla(texto: string, destino: string, minimo: number): { p: Plantilla; letras: number } | null {
  if (!texto.includes("{") || texto.includes("}{")) return null;
  const letras = [...texto.replace(MARCADOR, "").matchAll(/\p{L}/gu)].length;
  if (letras < minimo) return null;
  const nombres: string[] = [];
  let patron = "";
  let desde = 0;
  for (const m of texto.matchAll(MARCADOR)) {
    patron += escapar(texto.slice(desde, m.index)) + "([\\s\\S]+?)";
    nombres.push(m[1]);
    desde = m.index! + m[0].length;
  }
  patron += escapar(texto.slice(desde));
  return { p: { re: new RegExp(`^${patron}$`, "u"), nombres, destino }, letras };
}

export function language_templates(codigo = actual.codigo): Plantilla[] {
  const hecha = plantillas.get(codigo);
  if (hecha) return hecha;
  const lista: { p: Plantilla; letras: number; i: number }[] = [];
  let i = 0;
  for (const [clave, destino] of tablas.get(codigo) ?? []) {
    i++;
    const p = plantilla(clave, destino, 12);
    if (p) lista.push({ ...p, i });
  }
  lista.sort((a, b) => b.letras - a.letras || a.i - b.i);
  const hechas = lista.map((x) => x.p);
  plantillas.set(codigo, hechas);
  return hechas;
}

export function lookup_text(texto: string): string | undefined {
  const tabla = tablas.get(actual.codigo);
  if (!tabla) return undefined;
  const exacta = tabla.get(texto);
  if (exacta !== undefined) return exacta;
  const conEspacio = tabla.get(" " + texto);
  if (conEspacio !== undefined) return conEspacio.replace(/^\s+/, "");
  for (const p of language_templates()) {
    const m = p.re.exec(texto);
    if (!m) continue;
    let salida = p.destino;
    p.nombres.forEach((nombre, k) => {
      salida = salida.split(`{${nombre}}`).join(m[k + 1]);
    });
    return salida;
  }
  return undefined;
}

export function lookup_by_sentence(texto: string): string | undefined {
  const entera = lookup_text(texto);
  if (entera !== undefined || !texto.includes(". ")) return entera;
  const piezas = texto
    .split(/(?<=\.) /)
    .map((p) => p.trim())
    .filter((p) => p !== "");
  const hechas: string[] = [];
  for (const p of piezas) {
    const t = lookup_text(p);
    if (t === undefined) return undefined;
    hechas.push(t);
  }
  return hechas.join(actual.codigo === "ja" || actual.codigo === "zh" ? "" : " ");
}

// The way back: the Spanish key of a text some loaded table gives as its
// translation, so a text stored in another language can be shown in the
// current one. Exact values first (English before the others), then the
// values with placeholders as templates, then sentence by sentence. A text
// that is itself a key is its own answer; none is found without tables.
interface Inversa {
  exactos: Map<string, string>;
  plantillas: Plantilla[];
}
const inversas = [new WeakMap<Tabla, Inversa>(), new WeakMap<Tabla, Inversa>()];

function inversa(tabla: Tabla, cortas: boolean): Inversa {
  const hecha = inversas[cortas ? 1 : 0].get(tabla);
  if (hecha) return hecha;
  const exactos = new Map<string, string>();
  const lista: { p: Plantilla; letras: number }[] = [];
  for (const [clave, valor] of tabla) {
    if (!exactos.has(valor)) exactos.set(valor, clave);
    const p = plantilla(valor, clave, cortas ? 2 : 12);
    if (p) lista.push(p);
  }
  lista.sort((a, b) => b.letras - a.letras);
  const r = { exactos, plantillas: lista.map((x) => x.p) };
  inversas[cortas ? 1 : 0].set(tabla, r);
  return r;
}

function tablas_de_vuelta(): Tabla[] {
  const en = tablas.get("en");
  return [...(en ? [en] : []), ...[...tablas].filter(([c]) => c !== "en").map(([, t]) => t)];
}

function clave_entera(texto: string, cortas: boolean): string | undefined {
  for (const tabla of tablas_de_vuelta()) {
    const inv = inversa(tabla, cortas);
    const exacta = inv.exactos.get(texto);
    if (exacta !== undefined) return exacta;
    for (const p of inv.plantillas) {
      const m = p.re.exec(texto);
      if (!m) continue;
      let salida = p.destino;
      // Filled whole, each once: a value holding {x} must not be read again.
      const valores = Object.fromEntries(p.nombres.map((n, k) => [n, m[k + 1]]));
      salida = salida.replace(MARCADOR, (todo, n: string) => (n in valores ? valores[n] : todo));
      return salida;
    }
  }
  return undefined;
}

// One text of a loaded table, or nothing.
export const table_text = (codigo: string, clave: string): string | undefined => tablas.get(codigo)?.get(clave);

// `cortas`: values of fewer than 12 letters count as templates too, for
// short notes such as "Similar to {x}" or "{n} files".
export function spanish_key_of(texto: string, { cortas = false } = {}): string | undefined {
  const en = tablas.get("en");
  if (en?.has(texto)) return texto;
  if (![...tablas.values()].some((t) => t.size > 0)) return undefined;
  const entera = clave_entera(texto, cortas);
  if (entera !== undefined || cortas) return entera;
  const piezas = texto
    .split(/(?<=\.)\s+|(?<=。)/u)
    .map((p) => p.trim())
    .filter((p) => p !== "");
  if (piezas.length < 2) return undefined;
  const hechas: string[] = [];
  for (const p of piezas) {
    const k = en?.has(p) ? p : clave_entera(p, false);
    if (k === undefined) return undefined;
    hechas.push(k);
  }
  return hechas.join(" ");
}

export function translate_text(texto: string): string {
  if (actual.codigo === "es") return texto;
  const ingles = tablas.get("en")?.get(texto);
  if (actual.codigo === "en") return ingles ?? texto;
  return lookup_by_sentence(texto) ?? ingles ?? texto;
}

export function pick_text(espanol: string, ingles: string | null | undefined): string {
  if (actual.codigo === "es") return espanol;
  if (actual.codigo === "en") return ingles ? ingles : espanol;
  return lookup_by_sentence(espanol) ?? (ingles ? ingles : espanol);
}

export type Valores = Record<string, string | number>;

export function fill_placeholders(texto: string, valores?: Valores): string {
  if (!valores) return texto;
  return texto.replace(MARCADOR, (todo, nombre: string) =>
    Object.prototype.hasOwnProperty.call(valores, nombre) ? String(valores[nombre]) : todo,
  );
}

export function translate_and_fill(texto: string, valores?: Valores): string {
  return fill_placeholders(translate_text(texto), valores);
}

export function translate_with_elements(texto: string, valores: Record<string, ReactNode>): ReactNode[] {
  const t = translate_text(texto);
  const salida: ReactNode[] = [];
  let desde = 0;
  let k = 0;
  for (const m of t.matchAll(MARCADOR)) {
    if (!Object.prototype.hasOwnProperty.call(valores, m[1])) continue;
    if (m.index! > desde) salida.push(t.slice(desde, m.index));
    salida.push(createElement(Fragment, { key: k++ }, valores[m[1]]));
    desde = m.index! + m[0].length;
  }
  if (desde < t.length) salida.push(t.slice(desde));
  return salida;
}

// Short alias: nearly every text of the interface goes through it.
export const t = translate_and_fill;
