// What the suggestions screen and its dialogs work out from the held summary,
// kept apart from the drawing so each rule can be checked on its own.
import type { Disco, Hallazgo, Item, Resumen } from "../../cliente/tipos";
import type { ActionProgress } from "../../cliente/tipos_mudanza";
import type { Muestra } from "../comunes/GraficoVelocidad";
import { t } from "../../textos/idioma";
import { count_with_word, format_date, format_duration, format_integer, format_size_text, plural_text } from "../../textos/formatos";
import { drive_of_path, path_base_name } from "../../textos/rutas";
import { risk_label } from "../../informes/csv";

export const PARA_SIEMPRE = 4102444800;
export const TOPE_FILAS = 400;
export const TOPE_GRUPOS = 200;
const MIB = 1_048_576;
const GIB20 = 21_474_836_480;
const LIBERABLES = ["papelera", "nube", "config", "comprimir", "sistema"];

export type Filtro = "todas" | "seguro" | "revisar";

export const elementos = (n: number) => count_with_word(n, t("elemento"), t("elementos"));
export const tam_item = (x: Item) => (x.local > 0 ? x.local : x.bytes);
export const suma_local = (items: readonly Item[]) => items.reduce((s, x) => s + x.local, 0);
export const nombre_disco = (d: Disco) => (d.etiqueta ? `${d.etiqueta} (${d.letra})` : t("Disco {letra}", { letra: d.letra }));
export const en_disco = (ruta: string, letra: string) => ruta.slice(0, 2).toUpperCase() === letra.slice(0, 2).toUpperCase();

export const visibles = (r: Resumen) => r.hallazgos.filter((h) => h.items.length > 0);
export const es_liberable = (h: Hallazgo) => h.riesgo === "seguro" && LIBERABLES.includes(h.accion);

export interface Cuentas {
  seguros: Hallazgo[];
  a_revisar: Hallazgo[];
  sin_riesgo: number;
  revisar: number;
}

export function cuentas(r: Resumen): Cuentas {
  const v = visibles(r);
  const seguros = v.filter((h) => h.riesgo === "seguro");
  const a_revisar = v.filter((h) => h.riesgo !== "seguro");
  return {
    seguros,
    a_revisar,
    sin_riesgo: v.filter(es_liberable).reduce((s, h) => s + h.local, 0),
    revisar: a_revisar.filter((h) => h.accion !== "abrir").reduce((s, h) => s + h.local, 0),
  };
}

// The finding with only its items on one drive, sums made again.
export function recortar(h: Hallazgo, letra: string | null): Hallazgo | null {
  if (!letra) return h;
  const items = h.items.filter((x) => en_disco(x.ruta, letra));
  if (items.length === 0) return null;
  if (items.length === h.items.length) return h;
  return { ...h, items, local: suma_local(items), bytes: items.reduce((s, x) => s + x.bytes, 0) };
}

export function candidatos_plan(r: Resumen, letra: string | null): Hallazgo[] {
  return r.hallazgos
    .filter((h) => h.riesgo === "seguro" && (h.accion === "papelera" || h.accion === "nube") && h.items.length > 0)
    .map((h) => recortar(h, letra))
    .filter((h): h is Hallazgo => !!h);
}

export function lista_filtrada(r: Resumen, riesgo: Filtro, grupo: string | null, letra: string | null): Hallazgo[] {
  return visibles(r)
    .filter((h) => riesgo === "todas" || (riesgo === "seguro" ? h.riesgo === "seguro" : h.riesgo !== "seguro"))
    .filter((h) => grupo === null || (h.grupo || t("Otros")) === grupo)
    .map((h) => recortar(h, letra))
    .filter((h): h is Hallazgo => !!h);
}

export interface Cabecera {
  titulo: string;
  lineas: string[];
  parrafo: string;
}

export function cabecera(r: Resumen, plan: number): Cabecera {
  const c = cuentas(r);
  const nube_llena = r.discos.some((d) => d.clase === "nube" && d.total > 0 && (d.total - d.libre) / d.total >= 0.98);
  const titulo =
    c.sin_riesgo > 0
      ? t("Encontramos {tam} que puedes liberar sin riesgo", { tam: format_size_text(c.sin_riesgo) })
      : c.revisar > 0
        ? t("Encontramos {tam} que puedes liberar si lo revisas", { tam: format_size_text(c.revisar) })
        : nube_llena
          ? t("En esta PC no hay nada para liberar, pero tu cuenta de Google está llena")
          : t("Tu disco está en orden: no hay nada para liberar");
  const lineas: string[] = [];
  if (c.sin_riesgo - plan > MIB)
    lineas.push(
      t('De eso, {plan} se libera con "Liberar con un botón" y el resto con herramientas de Windows (cada sugerencia dice cuál).', {
        plan: format_size_text(plan),
      }),
    );
  if (c.sin_riesgo > 0 && c.revisar > 0) lineas.push(t("Y hay {tam} más para revisar antes de decidir.", { tam: format_size_text(c.revisar) }));
  else if (c.revisar > 0) lineas.push(t("No hay nada que se pueda borrar sin mirar: cada sugerencia explica qué es y qué pasa si lo sacas."));
  const n = visibles(r).length;
  const frases = [
    t("Quorvane revisó {archivos} archivos ({tam}) en {duracion} y armó {sugerencias}.", {
      archivos: format_integer(r.archivos),
      tam: format_size_text(r.bytes),
      duracion: format_duration(r.segundos),
      sugerencias: count_with_word(n, t("sugerencia"), t("sugerencias")),
    }),
    t("Cada una explica qué es, el riesgo real y se puede deshacer."),
  ];
  if (r.cancelado) frases.push(t("El análisis se detuvo antes de terminar: puede faltar algo."));
  else if (r.repetidos_sin_terminar)
    frases.push(
      t("Los archivos repetidos se muestran hasta donde se llegó a comparar: el próximo análisis sigue desde ahí, sin volver a leer lo ya comparado."),
    );
  const sin_medir = Array.isArray(r.sin_medir) ? (r.sin_medir as unknown[]).filter((x): x is string => typeof x === "string") : [];
  if (sin_medir.length > 0)
    frases.push(
      t("No se terminaron de medir porque el disco respondía muy lento: {lugares}. Si quieres, analízalos aparte o mira la salud de ese disco en Discos.", {
        lugares: sin_medir.map((x) => t(x)).join(", "),
      }),
    );
  return { titulo, lineas, parrafo: frases.join(" ") };
}

// The update notice: null when the system drive has room enough.
export function aviso_actualizacion(r: Resumen): string[] | null {
  const d = r.discos.find((x) => x.es_sistema && x.clase !== "nube");
  if (!d || d.libre >= GIB20) return null;
  const recup = cuentas(r)
    .seguros.flatMap((h) => h.items)
    .filter((x) => en_disco(x.ruta, d.letra))
    .reduce((s, x) => s + x.local, 0);
  const despues = format_size_text(d.libre + recup);
  const lineas = [
    t("¿Te alcanza para la próxima actualización?"),
    t("El disco del sistema tiene {libre} libres y la próxima actualización grande de Windows necesita unos {necesita}.", {
      libre: format_size_text(d.libre),
      necesita: format_size_text(GIB20),
    }),
  ];
  if (recup > 0 && d.libre + recup >= GIB20) lineas.push(t("Liberando lo que no tiene riesgo en ese disco quedarían {despues}: alcanza.", { despues }));
  else if (recup > 0)
    lineas.push(t("Liberando lo que no tiene riesgo quedarían {despues}: todavía no alcanza; mira también los archivos grandes que se pueden mover a otro disco.", { despues }));
  else lineas.push(t("Mira los archivos grandes que se pueden mover a otro disco."));
  return lineas;
}

export interface Porcion {
  clave: string;
  etiqueta: string;
  bytes: number;
}

// Recoverable bytes by group: the 7 largest keep their own slice.
export function por_grupo(r: Resumen): Porcion[] {
  const m = new Map<string, number>();
  for (const h of visibles(r)) {
    if (h.accion === "abrir") continue;
    const g = h.grupo || t("Otros");
    m.set(g, (m.get(g) ?? 0) + h.local);
  }
  const orden = [...m.entries()].filter(([, b]) => b > 0).sort((a, b) => b[1] - a[1]);
  const salida: Porcion[] = orden.slice(0, 7).map(([g, b]) => ({ clave: g, etiqueta: g, bytes: b }));
  const resto = orden.slice(7).reduce((s, [, b]) => s + b, 0);
  if (resto > 0) {
    const otros = salida.find((p) => p.clave === t("Otros"));
    if (otros) otros.bytes += resto;
    else salida.push({ clave: t("Otros"), etiqueta: t("Otros"), bytes: resto });
  }
  return salida;
}

export interface FilaDisco {
  disco: Disco;
  recupera: number;
  revisa: number;
  usado: number;
}

// "C:" from "c:\\..." without building a new string for every item.
const letras = new Map<string, string>();
const letra_de = (ruta: string) => {
  const dos = ruta.slice(0, 2);
  let l = letras.get(dos);
  if (l === undefined) letras.set(dos, (l = dos.toUpperCase()));
  return l;
};

export function por_disco(r: Resumen): FilaDisco[] {
  const filas = new Map<string, FilaDisco>();
  for (const d of r.discos) if (d.clase !== "nube") filas.set(d.letra.toUpperCase(), { disco: d, recupera: 0, revisa: 0, usado: Math.max(0, d.total - d.libre) });
  for (const h of visibles(r)) {
    if (h.accion === "abrir") continue;
    for (const x of h.items) {
      const f = filas.get(letra_de(x.ruta));
      if (!f) continue;
      if (es_liberable(h)) f.recupera += x.local;
      else f.revisa += x.local;
    }
  }
  const raices = (r.raices ?? []).map((x) => x.ruta);
  return [...filas.values()].filter((f) => f.recupera > 0 || f.revisa > 0 || raices.some((x) => en_disco(x, f.disco.letra)));
}

export interface Posponer {
  etiqueta: string;
  nota: string | null;
  hasta: number;
}

// Postpone choices for a clock reading (local time).
export function tiempos_posponer(ahora: Date): Posponer[] {
  const noche = new Date(ahora.getFullYear(), ahora.getMonth(), ahora.getDate(), 23, 59, 59);
  const s = Math.floor(ahora.getTime() / 1000);
  const dias = (n: number) => s + n * 86_400;
  const hasta_el = (h: number) => t("hasta el {fecha}", { fecha: format_date(h) });
  return [
    { etiqueta: t("Por hoy"), nota: t("hasta esta noche"), hasta: Math.floor(noche.getTime() / 1000) },
    { etiqueta: t("Por una semana"), nota: hasta_el(dias(7)), hasta: dias(7) },
    { etiqueta: t("Por un mes"), nota: hasta_el(dias(30)), hasta: dias(30) },
    { etiqueta: t("Por un año"), nota: hasta_el(dias(365)), hasta: dias(365) },
    { etiqueta: t("Para siempre"), nota: null, hasta: PARA_SIEMPRE },
  ];
}

export const texto_hasta = (hasta: number | null | undefined) =>
  hasta === null || hasta === undefined || hasta >= PARA_SIEMPRE ? t("Para siempre") : t("Hasta el {fecha}", { fecha: format_date(hasta) });

export interface ChipVersiones {
  etiqueta: string;
  items: Item[];
}

export function chips_versiones(h: Hallazgo): ChipVersiones[] {
  const sin = (bit: number) => h.items.filter((x) => ((x.ultima_de ?? 0) & bit) === 0);
  return [
    { etiqueta: t("Sólo las 2 más nuevas"), items: h.items },
    { etiqueta: t("Una por semana"), items: sin(1) },
    { etiqueta: t("Una por mes"), items: sin(2) },
    { etiqueta: t("Una por año"), items: sin(4) },
  ];
}

const ENCABEZADOS = [
  ["Qué es", "What it is"],
  ["Por qué existe", "Why it exists"],
  ["Por qué existen", "Why they exist"],
  ["Por qué crece", "Why it grows"],
  ["Por qué importa", "Why it matters"],
  ["Por qué no se borra desde aquí", "Why it isn't deleted from here"],
  ["Si la borras", "If you delete it"],
  ["Si las borras", "If you delete them"],
  ["Si lo borras", "If you delete it"],
  ["Si los borras", "If you delete them"],
  ["Si borras uno", "If you delete one"],
  ["Si la vacías", "If you empty it"],
  ["Si la ejecutas", "If you run it"],
  ["Si lo apagas", "If you turn it off"],
  ["Qué hacer", "What to do"],
  ["Qué se sugiere", "What is suggested"],
  ["Qué hace la acción", "What the action does"],
  ["Qué cambia", "What changes"],
  ["Cómo se comparan", "How they are compared"],
  ["Cuánto libera", "How much it frees"],
  ["Riesgo real", "Real risk"],
].flat();
const escapar = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
// Longest first so "Por qué existen" is not read as "Por qué existe" + "n".
const PATRON = new RegExp(`(${[...new Set(ENCABEZADOS)].sort((a, b) => b.length - a.length).map(escapar).join("|")}):`, "g");

export interface Parrafo {
  encabezado: string | null;
  texto: string;
}

export function partir_detalle(detalle: string): Parrafo[] {
  const partes: Parrafo[] = [];
  let ultimo = 0;
  let actual: string | null = null;
  for (const m of detalle.matchAll(PATRON)) {
    const antes = detalle.slice(ultimo, m.index).trim();
    if (antes || actual) partes.push({ encabezado: actual, texto: antes });
    actual = m[1];
    ultimo = m.index! + m[0].length;
  }
  const fin = detalle.slice(ultimo).trim();
  if (fin || actual) partes.push({ encabezado: actual, texto: fin });
  return partes;
}

export interface Grupo {
  original: string;
  copias: Item[];
  bytes: number;
}

export function grupos_repetidos(items: readonly Item[]): Grupo[] {
  const m = new Map<string, Grupo>();
  for (const x of items) {
    const clave = x.original ?? x.ruta;
    let g = m.get(clave);
    if (!g) m.set(clave, (g = { original: clave, copias: [], bytes: 0 }));
    g.copias.push(x);
    g.bytes += tam_item(x);
  }
  return [...m.values()].sort((a, b) => b.bytes - a.bytes);
}

// Similar pictures grouped by the kept one, which each note names after its
// words (in whatever language they are): "Parecida a D:\\f.jpg",
// "Same content as D:\\f.jpg". `igual` marks a byte-for-byte copy.
export function grupos_parecidas(items: readonly Item[]): { original: string; copias: (Item & { igual: boolean })[]; bytes: number }[] {
  const m = new Map<string, { original: string; copias: (Item & { igual: boolean })[]; bytes: number }>();
  for (const x of items) {
    const nota = x.nota ?? "";
    const donde = nota.search(/[A-Za-z]:\\|\\\\/);
    const clave = donde >= 0 ? nota.slice(donde) : x.ruta;
    let g = m.get(clave);
    if (!g) m.set(clave, (g = { original: clave, copias: [], bytes: 0 }));
    g.copias.push({ ...x, igual: nota.startsWith("Mismo contenido que ") || nota.startsWith(t("Mismo contenido que {x}", { x: "" })) });
    g.bytes += tam_item(x);
  }
  return [...m.values()].sort((a, b) => b.bytes - a.bytes);
}

// The line under a list cut at its first rows.
export function texto_tope(total: number, elegidos_fuera: number, todos: boolean): string | null {
  const n = total - TOPE_FILAS;
  if (n <= 0) return null;
  if (todos) return t("y {n} más, que no se muestran: están incluidos porque elegiste todo", { n: format_integer(n) });
  if (elegidos_fuera > 0) return t("y {n} más, que no se muestran: {k} de ellos están incluidos", { n: format_integer(n), k: format_integer(elegidos_fuera) });
  return t('y {n} más, que no se muestran: no se incluyen salvo que uses "Seleccionar todo"', { n: format_integer(n) });
}

export function texto_copiar(h: Hallazgo, elegidos: readonly Item[]): string {
  const lineas = [`${h.titulo}, ${risk_label(h.riesgo)} (${format_size_text(h.local)})`, "", h.explicacion];
  if (h.detalle) lineas.push(h.detalle);
  lineas.push("", t("Elementos:"));
  for (const x of elegidos.slice(0, 60)) {
    let l = `- ${x.ruta} (${format_size_text(tam_item(x))}`;
    if (x.modificado) l += `, ${t("modificado {fecha}", { fecha: format_date(x.modificado) })}`;
    l += ")";
    if (x.que_es) l += ` — ${x.que_es}`;
    lineas.push(l);
  }
  if (elegidos.length > 60) lineas.push(t("… y {n} más", { n: format_integer(elegidos.length - 60) }));
  return lineas.join("\n").replace(/\n{3,}/g, "\n\n");
}

export const comandos_de = (items: readonly Item[]) => [...new Set(items.map((x) => x.que_es ?? "").filter((x) => x.trim() !== ""))];

// ---- confirmation dialog

export interface TextosConfirmar {
  titulo: string;
  texto: string;
  confirmar: string;
}

export function textos_confirmar(h: Hallazgo, n: number, tam: number, definitivo: boolean, papelera: number | null, primera: string | null): TextosConfirmar {
  const que = elementos(n);
  const tm = format_size_text(tam);
  const v = { que, tam: tm };
  const con = (titulo: string, texto: string, confirmar = h.boton) => ({ titulo, texto, confirmar });
  switch (h.accion) {
    case "papelera":
      if (h.regla === "vacias")
        return con(
          plural_text(n, "¿Borrar {n} carpeta vacía?", "¿Borrar {n} carpetas vacías?"),
          t('Son carpetas vacías: no ocupan espacio, así que se borran al instante sin pasar por la papelera. "Deshacer" en el Historial las vuelve a crear.'),
        );
      if (definitivo)
        return con(
          t("¿Borrar {que} para siempre?", v),
          t("Son {tam} y el espacio se libera ya. No pasan por la papelera, así que no se pueden recuperar; como se regeneran solos, no se pierde nada importante.", v),
          t("Borrar para siempre"),
        );
      return con(
        t("¿Mandar a la papelera {que}?", v),
        t('Son {tam}. Se pueden recuperar desde "Historial" mientras no vacíes la papelera. El espacio se libera cuando la vacías.', v),
      );
    case "nube":
      return con(t("¿Dejar {que} sólo en la nube?", v), t("Se liberan {tam} en este disco. Los archivos siguen en la carpeta y en la nube; cuando abras uno, se descarga solo.", v));
    case "vaciar":
      return con(
        t("¿Vaciar la papelera?"),
        papelera === null
          ? t("Se borran para siempre todos los elementos de la papelera, también lo que hayas mandado desde Quorvane. Esto no se puede deshacer.")
          : t("Se borran para siempre {tam} de la papelera, también lo que hayas mandado desde Quorvane. Esto no se puede deshacer.", { tam: format_size_text(papelera) }),
        t("Vaciar para siempre"),
      );
    case "mover":
      return con(
        t("¿Mover {que} a otro disco?", v),
        t(
          'Son {tam}. Se copian, se comprueba que la copia esté completa y solo entonces se borra el original. Quedan en la carpeta "Quorvane - movido desde {letra}" del disco elegido, con las mismas subcarpetas. Se puede deshacer desde "Historial".',
          { ...v, letra: primera ? primera.slice(0, 1) : "C" },
        ),
      );
    case "archivar":
      return con(
        t("¿Archivar {que} en otro disco?", v),
        t(
          'Son {tam}. Se copian a la carpeta "Quorvane - Archivo" del disco que elijas, se comprueba cada archivo y solo entonces se borran de aquí. Queda un catálogo con los nombres de sus archivos para buscarlos en la pantalla "Archivadas", aunque ese disco no esté conectado. Se devuelven desde ahí o con "Deshacer".',
          v,
        ),
        t("Archivar"),
      );
    case "comprimir_video":
      return con(
        t("¿Achicar {que}?", v),
        t(
          'Se ganarían unos {tam}. La primera vez, Quorvane baja ffmpeg (unos 80 MB). Cada video nuevo queda al lado del original, con "(Quorvane)" en el nombre y la misma fecha; recién cuando está listo y comprobado, el original va a la papelera. Puede tardar varios minutos por video y puedes seguir usando la PC. Mira los videos nuevos antes de vaciar la papelera: "Deshacer" en el Historial devuelve los originales.',
          v,
        ),
        t("Achicar"),
      );
    case "comprimir":
      return con(
        t("¿Comprimir {que}?", v),
        t('Windows los guarda comprimidos: se siguen abriendo igual y no se borra nada. Puede tardar unos minutos con archivos grandes. Se puede deshacer desde "Historial".'),
      );
    case "ollama":
      return con(
        t("¿Borrar {que} de Ollama?", v),
        t('Se liberan {tam}. Quorvane usa el comando de Ollama ("ollama rm"), así que Ollama tiene que estar abierto. No se puede deshacer desde el Historial: si lo necesitas, se vuelve a bajar con "ollama pull".', v),
      );
    case "instalador":
      return con(
        t("¿Mover {que} a otro disco?", v),
        t('Son {tam}. Van a la carpeta "Quorvane - Instalador de Windows" del disco con más espacio libre; Windows te va a pedir permiso de administrador una sola vez. Se pueden devolver desde "Historial".', v),
      );
    case "drivers":
      return con(
        t("¿Borrar {que}?", v),
        t(
          "Se liberan {tam}. Quorvane usa la herramienta oficial de Windows (pnputil) y Windows te va a pedir permiso de administrador una sola vez. Si algún dispositivo usa uno de estos controladores, Windows no lo deja borrar y queda como estaba. No se puede deshacer desde el Historial.",
          v,
        ),
      );
    case "sistema": {
      let texto = t("Quorvane va a usar la herramienta oficial de Windows. Windows te va a pedir permiso de administrador en su propia ventana.");
      if (h.regla === "componentes") texto += " " + t("Puede tardar varios minutos.");
      return con(t("¿{accion}?", { accion: h.boton }), texto);
    }
    case "comando_contenedor": {
      const motor = h.regla === "podman" ? "Podman" : "Docker";
      return con(
        t("¿Liberar {tam} con los comandos de {motor}?", { tam: tm, motor }),
        t("Quorvane corre los comandos de limpieza de {motor} que ves abajo. No se puede deshacer desde el Historial; las imágenes se vuelven a bajar cuando hagan falta.", { motor }),
      );
    }
  }
  return con(t("¿Mandar a la papelera {que}?", v), t('Son {tam}. Se pueden recuperar desde "Historial" mientras no vacíes la papelera. El espacio se libera cuando la vacías.', v));
}

// Commands that delete more than cached layers need their own consent.
export const pide_consentimiento = (comandos: readonly string[]) => comandos.some((c) => c.includes(" volume prune") || c.includes(" system prune"));

export function destinos(accion: string, discos: readonly Disco[], tam: number, rutas: readonly string[]): Disco[] {
  const cabe = (d: Disco) => d.libre > 1.1 * tam;
  const por_libre = (a: Disco, b: Disco) => b.libre - a.libre;
  if (accion === "archivar") {
    const letras = new Set(rutas.map((r) => r.slice(0, 1).toUpperCase()));
    return discos
      .filter((d) => (d.clase === "fijo" || d.clase === "extraible") && cabe(d) && !letras.has(d.letra.slice(0, 1).toUpperCase()))
      .sort((a, b) => (a.clase === b.clase ? por_libre(a, b) : a.clase === "extraible" ? -1 : 1));
  }
  if (accion === "mover") return discos.filter((d) => d.clase === "fijo" && !d.es_sistema && cabe(d)).sort(por_libre);
  return [];
}

export const nombre_destino = (d: Disco) => `${nombre_disco(d)} · ${t("{libre} libres", { libre: format_size_text(d.libre) })}${d.medio ? ` · ${d.medio}` : ""}`;

// ---- progress

// The record of `avance-accion`.
export type Avance = ActionProgress;

const numero = (v: unknown) => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : 0);

// An event read whole: missing or wrong keys count as 0 or empty.
export function leer_avance(c: unknown): Avance {
  const o = (c && typeof c === "object" ? c : {}) as Record<string, unknown>;
  return {
    hechos: numero(o.hechos),
    total: numero(o.total),
    bytes: numero(o.bytes),
    bytes_total: numero(o.bytes_total),
    actual: typeof o.actual === "string" ? o.actual : "",
    tipica: numero(o.tipica),
    disco: typeof o.disco === "string" ? o.disco : "",
  };
}

const entre = (x: number) => (Number.isFinite(x) ? Math.min(1, Math.max(0, x)) : 0);
const por_elementos = (accion: string) => accion === "papelera" || accion === "vaciar";

export function fraccion(accion: string, a: Avance): number {
  if (!por_elementos(accion) && a.bytes_total > 0) return entre(a.bytes / a.bytes_total);
  return a.total > 0 ? entre(a.hechos / a.total) : 0;
}


export interface Ritmo {
  por_segundo: number;
  bytes_por_segundo: number;
}

// Rates from the last 4 s (two samples at least); a short span falls back to
// the totals over the time since the start.
export function ritmo(muestras: readonly Muestra[], inicio: number, ahora: number): Ritmo {
  if (muestras.length === 0) return { por_segundo: 0, bytes_por_segundo: 0 };
  const ultima = muestras[muestras.length - 1];
  let i = muestras.length - 1;
  while (i > 0 && (ultima.ms - muestras[i - 1].ms <= 4000 || muestras.length - i < 2)) i--;
  const primera = muestras[i];
  const lapso = (ultima.ms - primera.ms) / 1000;
  if (lapso > 0.5) return { por_segundo: Math.max(0, (ultima.hechos - primera.hechos) / lapso), bytes_por_segundo: Math.max(0, (ultima.bytes - primera.bytes) / lapso) };
  const total = (ahora - inicio) / 1000;
  return total > 0 ? { por_segundo: ultima.hechos / total, bytes_por_segundo: ultima.bytes / total } : { por_segundo: 0, bytes_por_segundo: 0 };
}

export function falta_segundos(accion: string, a: Avance, r: Ritmo): number | null {
  if (por_elementos(accion)) return r.por_segundo > 0 ? Math.max(0, a.total - a.hechos) / r.por_segundo : null;
  return r.bytes_por_segundo > 0 ? Math.max(0, a.bytes_total - a.bytes) / r.bytes_por_segundo : null;
}

export function linea_avance(a: Avance | null): string {
  if (!a) return t("Empezando…");
  const en_curso = a.total > 0 ? Math.min(a.hechos + 1, a.total) : a.hechos;
  let l = t("{hechos} de {total}", { hechos: format_integer(en_curso), total: format_integer(a.total) });
  if (a.bytes > 0) l += " · " + t("{hechos} de {total}", { hechos: format_size_text(a.bytes), total: format_size_text(a.bytes_total) });
  return l;
}

// ---- why-not dialog

export function limpiar_ruta(texto: string, windows = true): string {
  let r = texto.trim();
  if (r.startsWith('"')) r = r.slice(1);
  if (r.endsWith('"')) r = r.slice(0, -1);
  r = r.trim();
  if (/^file:\/\//i.test(r)) {
    let resto = r.slice(7);
    // file://host/share keeps its host as a UNC path; file:///C:/ has none.
    const barra = resto.indexOf("/");
    const host = barra < 0 ? resto : resto.slice(0, barra);
    resto = barra < 0 ? "" : resto.slice(barra);
    try {
      resto = decodeURIComponent(resto);
    } catch {
      // Broken escapes stay as typed.
    }
    r = host && host.toLowerCase() !== "localhost" ? `//${host}${resto}` : resto;
    if (windows && /^\/[A-Za-z]:/.test(r)) r = r.slice(1);
  }
  if (windows) {
    if (/^\/[A-Za-z]:/.test(r)) r = r.slice(1);
    r = r.replace(/\//g, "\\");
  }
  return r;
}

export const nombre_de = (ruta: string) => path_base_name(ruta);
export const disco_de = (ruta: string, discos: readonly Disco[]) => drive_of_path(ruta, discos);
