import { afterEach, describe, expect, it } from "vitest";
import type { Disco, Resumen } from "../../cliente/tipos";
import { hallazgo, item } from "../../prueba-hallazgos";
import golden from "../../cliente/hallazgo.golden.json";
import { leer_hallazgo, leer_resultado } from "./forma";
import { set_interface_language } from "../../textos/idioma";
import {
  PARA_SIEMPRE,
  cabecera,
  candidatos_plan,
  chips_versiones,
  destinos,
  fraccion,
  grupos_parecidas,
  grupos_repetidos,
  leer_avance,
  limpiar_ruta,
  partir_detalle,
  ritmo,
  textos_confirmar,
  texto_copiar,
  tiempos_posponer,
} from "./logica";

const GB = 1024 ** 3;
const MB = 1024 ** 2;

function disco(letra: string, parte: Partial<Disco> = {}): Disco {
  return { letra, raiz: letra + "\\", etiqueta: "", sistema_archivos: "NTFS", total: 500 * GB, libre: 100 * GB, es_sistema: false, clase: "fijo", medio: "SSD", ...parte };
}
function resumen(parte: Partial<Resumen>): Resumen {
  return { hallazgos: [], raices: [], discos: [disco("C:", { es_sistema: true })], archivos: 1234, bytes: 10 * GB, carpetas: 5, segundos: 75, ...parte };
}

describe("answers read as the backend writes them", () => {
  it("the recorded finding reads back unchanged, every field typed", () => {
    expect(leer_hallazgo(golden)).toEqual(golden);
  });

  it.each([
    [null, null],
    ["texto", null],
    [{ titulo: "sin id" }, null],
  ])("%j is no finding", (v, esperado) => expect(leer_hallazgo(v)).toBe(esperado));

  it("wrong fields become empty, items without a path are left out", () => {
    const h = leer_hallazgo({ id: "x", titulo: 7, local: "mucho", items: [{ ruta: "C:\\a", local: -5, hasta: "nunca" }, { local: 3 }, null], pospuestos: "no" })!;
    expect(h.titulo).toBe("");
    expect(h.local).toBe(0);
    expect(h.items).toEqual([item("C:\\a", 0)]);
    expect(h.pospuestos).toEqual([]);
    expect(leer_resultado({ resultado: { fallidos: [1, "C:\\x"], accion: { id: "1" } } })).toEqual({
      resultado: { hechos: 0, bytes: 0, fallidos: ["C:\\x"], accion: null, cancelado: false },
      hallazgo: null,
    });
  });
});

describe("header", () => {
  const seguro = (local: number, accion = "papelera") => hallazgo({ id: `s${local}${accion}`, riesgo: "seguro", accion, items: [item("C:\\s" + local, local)] });
  const revisar = (local: number, accion = "papelera") => hallazgo({ id: `r${local}${accion}`, riesgo: "revisar", accion, items: [item("C:\\r" + local, local)] });
  it.each([
    ["risk-free first", [seguro(2 * GB), revisar(GB)], "Encontramos 2,0 GB que puedes liberar sin riesgo", ["Y hay 1,0 GB más para revisar antes de decidir."]],
    ["only to review", [revisar(GB)], "Encontramos 1,0 GB que puedes liberar si lo revisas", ["No hay nada que se pueda borrar sin mirar: cada sugerencia explica qué es y qué pasa si lo sacas."]],
    ["an abrir finding is not to review", [revisar(GB, "abrir")], "Tu disco está en orden: no hay nada para liberar", []],
    [
      "a Windows tool beyond the plan by more than 1 MiB",
      [seguro(GB), seguro(2 * MB, "sistema")],
      "Encontramos 1,0 GB que puedes liberar sin riesgo",
      ['De eso, 1,0 GB se libera con "Liberar con un botón" y el resto con herramientas de Windows (cada sugerencia dice cuál).'],
    ],
    ["exactly 1 MiB beyond says nothing", [seguro(GB), seguro(MB, "sistema")], "Encontramos 1,0 GB que puedes liberar sin riesgo", []],
    ["nothing", [], "Tu disco está en orden: no hay nada para liberar", []],
  ])("%s", (_, hallazgos, titulo, lineas) => {
    const r = resumen({ hallazgos });
    const c = cabecera(r, candidatos_plan(r, null).reduce((s, h) => s + h.local, 0));
    expect(c.titulo).toBe(titulo);
    expect(c.lineas).toEqual(lineas);
  });

  it("a full Google drive, and the paragraph's sentences", () => {
    const r = resumen({ discos: [disco("G:", { clase: "nube", total: 100, libre: 2 })], cancelado: true, sin_medir: ["D:\\Lento"], repetidos_sin_terminar: true });
    const c = cabecera(r, 0);
    expect(c.titulo).toBe("En esta PC no hay nada para liberar, pero tu cuenta de Google está llena");
    expect(c.parrafo).toBe(
      "Quorvane revisó 1.234 archivos (10,0 GB) en 75 segundos y armó 0 sugerencias. Cada una explica qué es, el riesgo real y se puede deshacer. " +
        "El análisis se detuvo antes de terminar: puede faltar algo. " +
        "No se terminaron de medir porque el disco respondía muy lento: D:\\Lento. Si quieres, analízalos aparte o mira la salud de ese disco en Discos.",
    );
  });
});

describe("plan candidates", () => {
  it("risk-free Recycle Bin and cloud findings, cut to the filtered drive", () => {
    const r = resumen({
      hallazgos: [
        hallazgo({ id: "a", items: [item("C:\\a", 10), item("d:\\a", 20)] }),
        hallazgo({ id: "b", accion: "nube", items: [item("C:\\b", 5)] }),
        hallazgo({ id: "c", accion: "mover", items: [item("D:\\c", 5)] }),
        hallazgo({ id: "d", riesgo: "revisar", items: [item("D:\\d", 5)] }),
        hallazgo({ id: "e", items: [] }),
      ],
    });
    expect(candidatos_plan(r, null).map((h) => [h.id, h.local])).toEqual([["a", 30], ["b", 5]]);
    const d = candidatos_plan(r, "D:");
    expect(d.map((h) => [h.id, h.local, h.items.map((x) => x.ruta)])).toEqual([["a", 20, ["d:\\a"]]]);
  });
});

describe("postpone times", () => {
  // Node reads TZ again when it changes; the page's types know no process.
  const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
  const tz = env.TZ;
  afterEach(() => {
    env.TZ = tz;
  });
  it("today 23:59:59 local, then 7, 30 and 365 days of 86,400 s, and for ever", () => {
    env.TZ = "America/Argentina/Buenos_Aires"; // UTC-3 all year
    const ahora = new Date(Date.UTC(2026, 5, 10, 21, 0, 0)); // 18:00 local
    const s = Date.UTC(2026, 5, 10, 21, 0, 0) / 1000;
    expect(tiempos_posponer(ahora).map((p) => p.hasta)).toEqual([Date.UTC(2026, 5, 11, 2, 59, 59) / 1000, s + 7 * 86400, s + 30 * 86400, s + 365 * 86400, 4102444800]);
    expect(PARA_SIEMPRE).toBe(4102444800);
  });
});

describe("card helpers", () => {
  it("versions chips take the items whose ultima_de lacks the week, month or year bit", () => {
    const h = hallazgo({ id: "v", regla: "versiones", items: [item("C:\\0", 1, { ultima_de: 0 }), item("C:\\1", 2, { ultima_de: 1 }), item("C:\\3", 4, { ultima_de: 3 }), item("C:\\7", 8, { ultima_de: 7 })] });
    expect(chips_versiones(h).map((c) => c.items.map((x) => x.ruta))).toEqual([["C:\\0", "C:\\1", "C:\\3", "C:\\7"], ["C:\\0"], ["C:\\0", "C:\\1"], ["C:\\0", "C:\\1", "C:\\3"]]);
  });

  it.each([
    ["Qué es: una caché. Si la borras: se rehace.", [{ encabezado: "Qué es", texto: "una caché." }, { encabezado: "Si la borras", texto: "se rehace." }]],
    ["Intro. Por qué existen: copias. Riesgo real: ninguno", [{ encabezado: null, texto: "Intro." }, { encabezado: "Por qué existen", texto: "copias." }, { encabezado: "Riesgo real", texto: "ninguno" }]],
    ["What it is: a cache. If you delete it: rebuilt.", [{ encabezado: "What it is", texto: "a cache." }, { encabezado: "If you delete it", texto: "rebuilt." }]],
    ["Sin encabezados", [{ encabezado: null, texto: "Sin encabezados" }]],
  ])("detail %j", (texto, partes) => expect(partir_detalle(texto)).toEqual(partes));

  it("duplicate groups by kept copy, largest first; an item without one is its own group", () => {
    const g = grupos_repetidos([item("C:\\a2", 5, { original: "C:\\a" }), item("C:\\b2", 9, { original: "C:\\b" }), item("C:\\a3", 5, { original: "C:\\a" }), item("C:\\suelto", 1)]);
    expect(g.map((x) => [x.original, x.copias.length, x.bytes])).toEqual([["C:\\a", 2, 10], ["C:\\b", 1, 9], ["C:\\suelto", 1, 1]]);
  });

  it("Copiar is plain text, 60 items at most, empty runs of lines reduced", () => {
    const h = hallazgo({ id: "x", titulo: "<b>Temp</b>", explicacion: "", detalle: "", riesgo: "seguro", items: [] });
    const items = Array.from({ length: 62 }, (_, i) => item(`C:\\<script>${i}`, MB, { que_es: i === 0 ? "Caché" : null }));
    const texto = texto_copiar({ ...h, local: 62 * MB }, items);
    const lineas = texto.split("\n");
    expect(lineas.slice(0, 4)).toEqual(["<b>Temp</b>, Sin riesgo (62 MB)", "", "Elementos:", "- C:\\<script>0 (1 MB) — Caché"]);
    expect(lineas.length).toBe(4 + 59 + 1);
    expect(lineas.at(-1)).toBe("… y 2 más");
  });
});

describe("confirmation dialog", () => {
  it.each([
    ["papelera", "x", false, "¿Mandar a la papelera 2 elementos?", "Mandar a la papelera"],
    ["papelera", "x", true, "¿Borrar 2 elementos para siempre?", "Borrar para siempre"],
    ["papelera", "vacias", true, "¿Borrar 2 carpetas vacías?", "Mandar a la papelera"],
    ["nube", "x", false, "¿Dejar 2 elementos sólo en la nube?", "Mandar a la papelera"],
    ["vaciar", "x", false, "¿Vaciar la papelera?", "Vaciar para siempre"],
    ["archivar", "x", false, "¿Archivar 2 elementos en otro disco?", "Archivar"],
    ["comprimir_video", "x", false, "¿Achicar 2 elementos?", "Achicar"],
    ["sistema", "x", false, "¿Mandar a la papelera?", "Mandar a la papelera"],
    ["comando_contenedor", "podman", false, "¿Liberar 3 MB con los comandos de Podman?", "Mandar a la papelera"],
  ])("%s of rule %s (definitivo %s)", (accion, regla, definitivo, titulo, confirmar) => {
    const c = textos_confirmar(hallazgo({ id: "h", accion, regla }), 2, 3 * MB, definitivo, null, "D:\\x");
    expect([c.titulo, c.confirmar]).toEqual([titulo, confirmar]);
  });

  it("texts carry the size, the Recycle Bin size once known and the source drive", () => {
    const h = (accion: string, regla = "x") => hallazgo({ id: "h", accion, regla });
    expect(textos_confirmar(h("vaciar"), 0, 0, false, null, null).texto).toMatch(/^Se borran para siempre todos los elementos/);
    expect(textos_confirmar(h("vaciar"), 0, 0, false, 5 * GB, null).texto).toMatch(/^Se borran para siempre 5,0 GB de la papelera/);
    expect(textos_confirmar(h("mover"), 1, MB, false, null, "E:\\x").texto).toContain('"Quorvane - movido desde E"');
    expect(textos_confirmar(h("mover"), 0, 0, false, null, null).texto).toContain('"Quorvane - movido desde C"');
    expect(textos_confirmar(h("sistema", "componentes"), 1, 0, false, null, null).texto).toMatch(/ Puede tardar varios minutos\.$/);
  });

  it("destinations: 1.1 times the size, removable first for archivar, fixed non-system for mover", () => {
    const discos = [
      disco("C:", { es_sistema: true, libre: 900 }),
      disco("D:", { libre: 110 }),
      disco("E:", { libre: 111 }),
      disco("F:", { libre: 200, clase: "extraible" }),
      disco("G:", { libre: 999, clase: "nube" }),
      disco("H:", { libre: 500 }),
    ];
    expect(destinos("archivar", discos, 100, ["h:\\x"]).map((d) => d.letra)).toEqual(["F:", "C:", "E:"]);
    expect(destinos("mover", discos, 100, ["C:\\x"]).map((d) => d.letra)).toEqual(["H:", "E:"]);
    expect(destinos("mover", discos, 1000, ["C:\\x"])).toEqual([]);
  });
});

describe("progress", () => {
  it.each([
    ["papelera", { hechos: 5, total: 10, bytes: 90, bytes_total: 100 }, 0.5],
    ["mover", { hechos: 5, total: 10, bytes: 90, bytes_total: 100 }, 0.9],
    ["mover", { hechos: 5, total: 10, bytes: 0, bytes_total: 0 }, 0.5],
    ["papelera", { hechos: 15, total: 10 }, 1],
    ["mover", { bytes: 500, bytes_total: 100 }, 1],
    ["mover", { hechos: "x", total: null }, 0],
  ])("%s %j is %s", (accion, ev, f) => expect(fraccion(accion, leer_avance(ev))).toBe(f));

  it("rates over the last 4 s, at least two events; a short span uses the totals since the start", () => {
    const m = (s: number, hechos: number, bytes = 0) => ({ ms: s * 1000, hechos, bytes });
    // 0..10 s: the window holds 6..10 s (4 s back from the last event).
    expect(ritmo([m(0, 0), m(2, 100), m(6, 120), m(8, 140), m(10, 160)], 0, 10_000).por_segundo).toBe(10);
    // Two events 10 s apart: both are kept, though the span is longer than 4 s.
    expect(ritmo([m(0, 0, 0), m(10, 50, 1000)], 0, 10_000)).toEqual({ por_segundo: 5, bytes_por_segundo: 100 });
    // Two events 0.2 s apart after 4 s: totals over the elapsed time.
    expect(ritmo([m(3.8, 10), m(4, 20)], 0, 4000).por_segundo).toBe(5);
  });
});

describe("why-not path clean-up", () => {
  it.each([
    ['"C:\\Users\\ana\\x.txt"', "C:\\Users\\ana\\x.txt"],
    ['  "D:\\Fotos\\"  ', "D:\\Fotos\\"],
    ["file:///C:/Users/ana/Mis%20fotos", "C:\\Users\\ana\\Mis fotos"],
    ["FILE:///c:/a%2", "c:\\a%2"],
    ["/C:/Temp/a", "C:\\Temp\\a"],
    ["C:/Temp/a", "C:\\Temp\\a"],
    ["file://servidor/compartido/a", "\\\\servidor\\compartido\\a"],
  ])("%j asks for %j", (entrada, ruta) => expect(limpiar_ruta(entrada)).toBe(ruta));
});

describe("similar pictures by group", () => {
  afterEach(() => set_interface_language("es"));
  it("groups by the kept picture each note names, whatever its language, and tells copies from look-alikes", () => {
    const items = [
      item("C:\\Users\\ana\\Pictures\\a (1).jpg", 5, { nota: "Mismo contenido que C:\\Users\\ana\\Pictures\\a.jpg" }),
      item("D:\\Copia fotos 2023\\a.jpg", 4, { nota: "Parecida a C:\\Users\\ana\\Pictures\\a.jpg" }),
      item("D:\\Copia fotos 2023\\b.jpg", 10, { nota: "Parecida a C:\\Users\\ana\\Pictures\\b.jpg" }),
    ];
    const g = grupos_parecidas(items);
    expect(g.map((x) => [x.original, x.copias.map((c) => [c.ruta, c.igual])])).toEqual([
      ["C:\\Users\\ana\\Pictures\\b.jpg", [["D:\\Copia fotos 2023\\b.jpg", false]]],
      ["C:\\Users\\ana\\Pictures\\a.jpg", [["C:\\Users\\ana\\Pictures\\a (1).jpg", true], ["D:\\Copia fotos 2023\\a.jpg", false]]],
    ]);
    set_interface_language("en");
    const en = grupos_parecidas([item("D:\\x.jpg", 1, { nota: "Same content as C:\\y.jpg" }), item("D:\\z.jpg", 1, { nota: "Similar to C:\\y.jpg" })]);
    expect(en.map((x) => [x.original, x.copias.map((c) => c.igual)])).toEqual([["C:\\y.jpg", [true, false]]]);
  });
});
