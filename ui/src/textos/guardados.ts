// Texts the backend stored with a held analysis or in the history are shown in
// the interface's language: stored in Spanish they are the keys of its tables,
// so a language chosen after the analysis still finds them. A text stored in
// another language is first taken back to its Spanish key through the tables
// loaded (the language it was made in was the interface's then); one that no
// table gives is shown as it came.
import type { Accion, Hallazgo, Item } from "../cliente/tipos";
import { interface_language, spanish_key_of, table_text, translate_and_fill, translate_text } from "./idioma";
import { plural_text } from "./formatos";

// One analysis holds thousands of items with few distinct notes: each text is
// looked up once per language.
let idioma_cache = "";
const cache = new Map<string, string>();
function una_vez(clave: string, f: () => string): string {
  if (idioma_cache !== interface_language()) {
    idioma_cache = interface_language();
    cache.clear();
  }
  let v = cache.get(clave);
  if (v === undefined) {
    v = f();
    cache.set(clave, v);
  }
  return v;
}

const FRASE_DISCO = " El disco con más espacio libre es ";

// A stored text in Spanish: itself when it is Spanish or no table gives it.
const es = (x: string) => spanish_key_of(x) ?? x;

// Notes and the cloud context are short ("Similar to {x}", "{n} files",
// "In {nube}"): short values count as templates for them.
const nota_en_espanol = (n: string) => spanish_key_of(n, { cortas: true }) ?? n;

// "… The disk with the most free space is D:, with 12 GB free." in any
// loaded language back to the run's Spanish.
function explicacion_en_espanol(x: string): string {
  const entera = spanish_key_of(x);
  if (entera !== undefined) return entera;
  for (const l of ["en", "pt", "fr", "de", "it", "ja", "zh"]) {
    const frase = table_text(l, "El disco con más espacio libre es");
    if (!frase || frase === "El disco con más espacio libre es") continue;
    const p = x.indexOf(frase);
    if (p <= 0) continue;
    const antes = x.slice(0, p).trim();
    let despues = x.slice(p + frase.length).trim();
    for (const [de, a] of [[", con ", ", con "], [" GB libres.", " GB libres."]] as const) {
      const v = table_text(l, de);
      if (v) despues = despues.split(v).join(a);
    }
    return `${es(antes)}${FRASE_DISCO}${despues}`;
  }
  return x;
}

function explicacion(x: string): string {
  const p = x.indexOf(FRASE_DISCO);
  if (p < 0) return translate_text(x);
  const despues = x
    .slice(p + FRASE_DISCO.length)
    .split(", con ")
    .join(translate_text(", con "))
    .split(" GB libres.")
    .join(translate_text(" GB libres."));
  return `${translate_text(x.slice(0, p))} ${translate_text("El disco con más espacio libre es")} ${despues}`;
}

const PREFIJOS: readonly [string, string][] = [
  ["Mismo contenido que ", "Mismo contenido que {x}"],
  ["Mismo nombre y tamaño que ", "Mismo nombre y tamaño que {x}"],
  ["Parecida a ", "Parecida a {x}"],
  ["Igual a ", "Igual a {x}"],
];

// A count the backend wrote as "{n} archivos" reads "1 archivo" for one.
function nota(n: string): string {
  // A note taken back from another language may be in the singular already.
  const cuenta = /^(\d+) (archivos?|elementos?)$/.exec(n);
  if (cuenta) {
    const c = Number(cuenta[1]);
    return cuenta[2].startsWith("archivo") ? plural_text(c, "{n} archivo", "{n} archivos") : plural_text(c, "{n} elemento", "{n} elementos");
  }
  for (const [empieza, plantilla] of PREFIJOS) if (n.startsWith(empieza)) return translate_and_fill(plantilla, { x: n.slice(empieza.length) });
  const v = /^Hay (.+?) versiones de (.+?)(; se conservan.*)?$/.exec(n);
  if (v) return translate_and_fill("Hay {n} versiones de {nombre}; se conservan las 2 más nuevas", { n: v[1], nombre: v[2] });
  return translate_text(n);
}

// Container findings keep their texts with "{motor}" in the tables.
function con_motor(texto: string, motor: string | null): string {
  if (motor && texto.startsWith(`${motor}: `)) return translate_and_fill(`{motor}: ${texto.slice(motor.length + 2)}`, { motor });
  return translate_text(texto);
}
const motor_de = (regla: string) => (regla === "docker" ? "Docker" : regla === "podman" ? "Podman" : null);

// A label such as "Papelera de reciclaje" has no separator; a path keeps its
// name. The label is translated where it is shown: the stored one is what
// the commands match the chosen items by.
export function item_label(ruta: string, regla: string): string {
  if (/[\\/]/.test(ruta)) return ruta;
  const motor = motor_de(regla);
  return una_vez(`r${motor}\u0000${ruta}`, () => con_motor(es(ruta), motor));
}

function item(i: Item): Item {
  const n = i.nota ? una_vez(`n${i.nota}`, () => nota(nota_en_espanol(i.nota!))) : i.nota;
  const que_es = i.que_es ? una_vez(`q${i.que_es}`, () => translate_text(es(i.que_es!))) : i.que_es;
  return n === i.nota && que_es === i.que_es ? i : { ...i, nota: n, que_es };
}

export function finding_in_language(h: Hallazgo): Hallazgo {
  const motor = motor_de(h.regla);
  const c = h.contexto ? una_vez(`c${h.contexto}`, () => nota_en_espanol(h.contexto!)) : h.contexto;
  const contexto = c && c.length >= 3 && c.startsWith("En ") ? translate_and_fill("En {nube}", { nube: c.slice(3) }) : c;
  return {
    ...h,
    titulo: una_vez(`t${motor}\u0000${h.titulo}`, () => con_motor(es(h.titulo), motor)),
    explicacion: una_vez(`e${h.explicacion}`, () => explicacion(explicacion_en_espanol(h.explicacion))),
    detalle: una_vez(`d${h.detalle}`, () => translate_text(es(h.detalle))),
    grupo: una_vez(`g${h.grupo}`, () => translate_text(es(h.grupo))),
    boton: una_vez(`b${h.boton}`, () => translate_text(es(h.boton))),
    contexto,
    items: h.items.map(item),
    pospuestos: h.pospuestos.map(item),
  };
}

export function action_in_language(a: Accion): Accion {
  const titulo = una_vez(`t${motor_de(a.regla)}\u0000${a.titulo}`, () => con_motor(es(a.titulo), motor_de(a.regla)));
  return titulo === a.titulo ? a : { ...a, titulo };
}
