import { afterEach, describe, expect, it } from "vitest";
import { createHash } from "node:crypto";
import { set_interface_language } from "../textos/idioma";
import type { Accion, Disco, Hallazgo, Resumen } from "../cliente/tipos";
import { hallazgo as crear, item } from "../prueba-hallazgos";
import {
  PRINT_SCRIPT,
  PRINT_SCRIPT_HASH,
  customer_report_data,
  customer_report_html,
  escape_html,
  remaining_life_text,
  space_report_html,
  space_size_text,
  usable_logo,
  type CustomerReportInputs,
} from "./html";

afterEach(() => set_interface_language("es"));

const HOSTILES = ['<script>alert("x")</script>', '"><img src=x onerror=alert(1)>', "=cmd|' /C calc'!A0", "dos\nlíneas", "foto\u202Egpj.exe", "a & b"];
const GB = 1024 ** 3;
const AHORA = Math.floor(new Date(2025, 2, 3, 15, 7).getTime() / 1000);
const DIA = 86_400;

// How a hostile text reads in the page: its direction controls shown by their code.
const visto = (h: string) => h.replace("\u202E", "[U+202E]");
const leer = (html: string) => new DOMParser().parseFromString(html, "text/html");
const textos = (d: Document, sel: string) => [...d.querySelectorAll(sel)].map((e) => e.textContent ?? "");

function disco(letra: string, parte: Partial<Disco> = {}): Disco {
  return { letra, raiz: letra + "\\", etiqueta: "", sistema_archivos: "NTFS", total: 100 * GB, libre: 25 * GB, es_sistema: false, clase: "fijo", medio: "SSD", ...parte };
}
function hallazgo(titulo: string, riesgo: string, local: number, accion = "papelera", items = 1): Hallazgo {
  return crear({ id: titulo, titulo, explicacion: `Por qué ${titulo}`, riesgo, accion, local, items: Array.from({ length: items }, (_, i) => item(`C:\\${i}`, local)) });
}

// Only our own elements: no script but the print one, no image, no handler attribute.
function sin_inyeccion(d: Document) {
  expect([...d.querySelectorAll("script")].map((s) => s.textContent)).toEqual([PRINT_SCRIPT]);
  const conManejador = [...d.querySelectorAll("*")].filter((e) => [...e.attributes].some((a) => a.name.startsWith("on")));
  expect(conManejador).toEqual([]);
}

describe("escape_html and the page's policy", () => {
  it("replaces the four characters and nothing else", () => {
    expect(escape_html(`<a href="x">&'</a>`)).toBe("&lt;a href=&quot;x&quot;&gt;&amp;'&lt;/a&gt;");
  });

  it("the policy allows exactly the print script", () => {
    expect(`sha256-${createHash("sha256").update(PRINT_SCRIPT).digest("base64")}`).toBe(PRINT_SCRIPT_HASH);
    const csp = leer(space_report_html({ hallazgos: [], raices: [], discos: [], archivos: 0, bytes: 0, carpetas: 0, segundos: 0 })).querySelector('meta[http-equiv="Content-Security-Policy"]');
    expect(csp?.getAttribute("content")).toContain(`script-src '${PRINT_SCRIPT_HASH}'`);
    expect(csp?.getAttribute("content")).toContain("default-src 'none'");
  });

  it.each([
    ["data:image/png;base64,iVBORw0KGgo=", true],
    ["data:image/png;base64,", false],
    ["data:image/svg+xml;base64,PHN2Zz4=", false],
    ['data:image/png;base64,AAAA" onerror="alert(1)', false],
    ["javascript:alert(1)", false],
    [" data:image/png;base64,AAAA", false],
  ])("logo %j usable: %s", (logo, si) => {
    expect(usable_logo(logo)).toBe(si);
  });
});

describe("space report", () => {
  it.each([
    ["es", 0, "0 bytes"],
    ["es", 1023, "1.023 bytes"],
    ["es", 1536, "2 KB"],
    ["es", 1_610_612_736, "1,5 GB"],
    ["en", 1_610_612_736, "1.5 GB"],
    ["en", 5 * 1024 ** 4, "5 TB"],
    ["en", 3 * 1024 ** 5, "3,072 TB"],
  ])("%s %d -> %s", (idioma, bytes, texto) => {
    set_interface_language(idioma);
    expect(space_size_text(bytes)).toBe(texto);
  });

  const resumen = (): Resumen => ({
    raices: [{ ruta: "C:\\", id: 0, tam: 0, archivos: 0 }, { ruta: HOSTILES[0], id: 1, tam: 0, archivos: 0 }],
    discos: [disco("C:", { etiqueta: HOSTILES[1] }), disco("D:", { total: 0, libre: 0 }), disco("N:", { clase: "nube" })],
    archivos: 0,
    bytes: 10 * GB,
    carpetas: 0,
    segundos: 1,
    hallazgos: [
      hallazgo("Seguro", "seguro", 2 * GB, "papelera", 3),
      hallazgo(HOSTILES[2], "revisar", 4 * GB),
      hallazgo("Sólo abre", "revisar", 8 * GB, "abrir"),
      hallazgo("Sin items", "seguro", 50 * GB, "papelera", 0),
      ...HOSTILES.map((h) => hallazgo(h, "cuidado", 1)),
    ],
  });

  it("counts findings with items, sums safe and review, and shows hostile texts as text", () => {
    const d = leer(space_report_html(resumen(), new Date(AHORA * 1000)));
    sin_inyeccion(d);
    expect(d.title).toBe("Quorvane · informe 03/03/25 15:07");
    expect(d.documentElement.lang).toBe("es");
    expect(textos(d, ".cifra .valor")).toEqual(["2 GB", "4 GB", "10 GB"]);
    const titulos = [...d.querySelectorAll("table")[0].querySelectorAll("tr")].map((tr) => tr.querySelector("td bdi")?.textContent);
    expect(titulos).toEqual(["Seguro", HOSTILES[2], "Sólo abre", ...HOSTILES.map(visto)]);
    expect(d.body.textContent).toContain(`03/03/25 15:07 · C:\\, ${HOSTILES[0]}`);
    expect(d.body.textContent).toContain("foto[U+202E]gpj.exe");
    expect(d.body.textContent).not.toContain("\u202E");
    // The widest finding fills the bar; the others are shares of it.
    const barras = [...d.querySelectorAll("table")[0].querySelectorAll(".barra i")].map((i) => (i as HTMLElement).style.width);
    expect(barras.slice(0, 3)).toEqual(["25%", "50%", "100%"]);
  });

  it("drives: cloud drives left out, a drive of total 0 gets an empty bar", () => {
    const d = leer(space_report_html(resumen()));
    const filas = [...d.querySelectorAll("table")[1].querySelectorAll("tr")];
    expect(filas.map((f) => f.cells[0].textContent)).toEqual([`${HOSTILES[1]} (C:)`, "Disco D:"]);
    expect((filas[0].querySelector(".barra i") as HTMLElement).style.width).toBe("75%");
    expect((filas[1].querySelector(".barra i") as HTMLElement).getAttribute("style")).toBeNull();
    expect(filas[0].cells[2].textContent).toBe("25 GB libres de 100 GB");
  });
});

describe("customer report", () => {
  const base = (parte: Partial<CustomerReportInputs> = {}): CustomerReportInputs => ({
    tecnico: { nombre: "  Ana Técnica ", contacto: " ana@x.com ", logo: "", portatil: "" },
    equipo: { nombre: "PC-ANA", sistema: "Windows 11 Pro 23H2" },
    fisicos: [
      { numero: 0, modelo: "Samsung <SSD>", tamano: 500 * GB },
      { numero: 1, modelo: "", tamano: 2000 * GB },
    ],
    saludes: [{ estado: "bien", veredicto: "Está bien.", veredicto_en: "It's fine.", temperatura: 41, vida_restante: { anios_ritmo: 12.4, ritmo_dias: 30 } }, null],
    discos: [disco("C:", { etiqueta: "Windows" }), disco("D:", { total: 0 }), disco("N:", { clase: "nube" })],
    historial: [],
    resumen: null,
    ahora: AHORA,
    ...parte,
  });
  const seccion = (d: Document, titulo: string): Element[] => {
    const h = [...d.querySelectorAll("h2")].find((x) => x.textContent === titulo)!;
    const out: Element[] = [];
    for (let e = h.nextElementSibling; e && e.tagName !== "H2" && e.tagName !== "FOOTER"; e = e.nextElementSibling) out.push(e);
    return out;
  };

  it("header, disks, space and the empty sections", () => {
    const d = leer(customer_report_html(base()));
    sin_inyeccion(d);
    expect(d.title).toBe("Informe para el cliente · PC-ANA · 03/03/25");
    expect(d.querySelector(".tecnico .nombre")?.textContent).toBe("Ana Técnica");
    expect(d.querySelector(".tecnico .contacto")?.textContent).toBe("ana@x.com");
    expect(d.querySelector(".marca")).toBeNull();
    expect(d.querySelector("h1")?.textContent).toBe("PC-ANA");
    const discos = seccion(d, "Salud de los discos")[0].querySelectorAll("tr");
    expect([...discos[1].cells].map((c) => c.textContent)).toEqual(["Samsung <SSD> · 500 GBEstá bien.", "Bien", "41 °C", "12 años (al ritmo de los últimos 30 días)"]);
    expect(discos[1].querySelector(".punto")?.className).toBe("punto bien");
    expect([...discos[2].cells].map((c) => c.textContent)).toEqual(["Disco 1 · 1,95 TBNo se pudo leer la salud de este disco.", "Sin datos", "—", "—"]);
    const espacio = seccion(d, "Espacio")[0].querySelectorAll("tr");
    expect([...espacio].map((f) => f.cells[0].textContent)).toEqual(["Windows (C:)"]);
    expect(seccion(d, "Lo que se liberó en los últimos 30 días")[0].textContent).toBe("En los últimos 30 días no se liberó espacio con Quorvane.");
    expect(seccion(d, "Lo que se recomienda").map((e) => e.textContent)).toEqual(["Todavía no hay un análisis: analiza los discos para sumar las recomendaciones."]);
  });

  it.each([
    ["a contact without a name or logo", { nombre: " ", contacto: "ana@x.com", logo: "" }, true, null],
    ["a bad logo alone", { nombre: "", contacto: "", logo: "data:image/svg+xml;base64,AAAA" }, true, null],
    ["a usable logo alone", { nombre: "", contacto: "c", logo: "data:image/png;base64,AAAA" }, false, "data:image/png;base64,AAAA"],
  ])("header with %s", (_, tec, marca, img) => {
    const d = leer(customer_report_html(base({ tecnico: { portatil: "", ...tec } })));
    expect(!!d.querySelector(".marca")).toBe(marca);
    expect(d.querySelector("img")?.getAttribute("src") ?? null).toBe(img);
    if (marca) expect(d.body.textContent).not.toContain("ana@x.com");
  });

  it("freed space: 30 days, not undone, not config, newest 15 rows and the full total", () => {
    const entrada = (i: number, parte: Partial<Accion> = {}): Accion => ({
      id: i, fecha: AHORA - i * 3600, titulo: `Limpieza ${i}`, tipo: "papelera", items: [], bytes: GB, fallidos: [], deshecha: false, se_puede_deshacer: true, regla: "", ...parte,
    });
    const historial = [
      ...Array.from({ length: 20 }, (_, i) => entrada(i + 1)),
      entrada(30, { deshecha: true, bytes: 900 * GB }),
      entrada(31, { tipo: "config", bytes: 900 * GB }),
      entrada(32, { tipo: "copiar_comando", bytes: 900 * GB }),
      entrada(33, { fecha: AHORA - 30 * DIA - 1, bytes: 900 * GB }),
      entrada(34, { bytes: 0 }),
      entrada(35, { fecha: AHORA - 30 * DIA, titulo: HOSTILES[0] }),
    ];
    const d = leer(customer_report_html(base({ historial: historial.reverse() })));
    sin_inyeccion(d);
    const s = seccion(d, "Lo que se liberó en los últimos 30 días");
    expect(s[0].querySelector(".valor")?.textContent).toBe("21,0 GB");
    const filas = [...s[1].querySelectorAll("tr")].map((f) => f.cells[1].textContent);
    expect(filas).toEqual(Array.from({ length: 15 }, (_, i) => `Limpieza ${i + 1}`));
  });

  it("recommendations: all the safe ones, at most 5 to review, never open-only or empty", () => {
    const resumen = customer_report_data({
      raices: [], discos: [], archivos: 0, bytes: 0, carpetas: 0, segundos: 0, fecha: AHORA - DIA,
      hallazgos: [
        hallazgo("S1", "seguro", 1 * GB), hallazgo("S2", "seguro", 3 * GB), hallazgo("S0", "seguro", 0),
        ...Array.from({ length: 8 }, (_, i) => hallazgo(`R${i}`, i % 2 ? "revisar" : "cuidado", (i + 1) * GB)),
        hallazgo("Abrir", "revisar", 99 * GB, "abrir"), hallazgo("Vacío", "revisar", 99 * GB, "papelera", 0),
        hallazgo(HOSTILES[1], "cuidado", 0.5 * GB),
      ],
    });
    expect(resumen.hallazgos).toHaveLength(13);
    const d = leer(customer_report_html(base({ resumen })));
    sin_inyeccion(d);
    const s = seccion(d, "Lo que se recomienda");
    expect(s.map((e) => e.tagName)).toEqual(["H3", "TABLE", "H3", "TABLE", "P"]);
    expect(s[0].textContent).toBe("Sin riesgo: se puede liberar 4,0 GB");
    expect(textos(d, "h2 ~ table tr td bdi").length).toBeGreaterThan(0);
    const titulos = (t: Element) => [...t.querySelectorAll("tr")].map((f) => f.querySelector("bdi")?.textContent);
    expect(titulos(s[1])).toEqual(["S2", "S1"]);
    expect(s[2].textContent).toBe("Para revisar con el cliente");
    expect(titulos(s[3])).toEqual(["R7", "R6", "R5", "R4", "R3"]);
    expect(s[4].textContent).toBe(`Del análisis del 02/03/25.`);
  });

  it("an analysis with nothing to free says so", () => {
    const d = leer(customer_report_html(base({ resumen: { fecha: 0, discos: null, hallazgos: [] } })));
    expect(seccion(d, "Lo que se recomienda").map((e) => e.textContent)).toEqual(["El último análisis no encontró nada para liberar."]);
    const sin = leer(customer_report_html(base({ fisicos: [], saludes: [] })));
    expect(seccion(sin, "Salud de los discos").map((e) => e.textContent)).toEqual(["No se pudieron leer los discos de la PC."]);
  });

  it("in English, with an empty computer name", () => {
    set_interface_language("en");
    const d = leer(customer_report_html(base({ equipo: { nombre: "", sistema: "Windows" } })));
    expect(d.documentElement.lang).toBe("en");
    expect(d.querySelector("h1")?.textContent).toBe("This computer");
    expect(d.querySelector("footer")?.textContent).toBe('Made with Quorvane. To save it as a PDF: Print > "Save as PDF".');
    expect(d.querySelector("td small")?.textContent).toBe("It's fine.");
  });
});

describe("remaining life", () => {
  it.each([
    [null, "—"],
    [{ anios_ritmo: 51, ritmo_dias: 14 }, "más de 50 años (al ritmo de los últimos 14 días)"],
    [{ anios_ritmo: 0.4 }, "menos de 1 año (al ritmo de los últimos 0 días)"],
    [{ anios_ritmo: 7.5, ritmo_dias: 30 }, "8 años (al ritmo de los últimos 30 días)"],
    [{ anios_ritmo: null, horas_uso: 0, anios_8h: 9 }, "—"],
    [{ horas_uso: 100, anios_8h: 60 }, "más de 50 años (usándolo 8 h por día)"],
    [{ horas_uso: 100, anios_8h: 6.4, al_menos: true }, "+6 años (usándolo 8 h por día)"],
    [{ horas_uso: 100, anios_8h: 6.6, al_menos: false }, "7 años (usándolo 8 h por día)"],
  ])("%j -> %s", (v, texto) => {
    expect(remaining_life_text(v as never)).toBe(texto);
  });
});

describe("the reports' texts", () => {
  it("every fixed text of the reports is a key of the seven tables", async () => {
    const { tablas } = await import("../textos/tablas");
    const fuentes = import.meta.glob<string>(["./*.ts", "!./*.test.ts"], { eager: true, query: "?raw", import: "default" });
    const claves = new Set<string>();
    for (const texto of Object.values(fuentes)) {
      for (const m of texto.matchAll(/\b(?:t|txt)\(\s*(["'])((?:(?!\1)[^\\]|\\.)*)\1/g)) claves.add(m[2].replace(/\\(.)/g, "$1"));
      for (const m of texto.matchAll(/\[((?:"[^"]*",\s*)+"[^"]*")\]\.map\(\(h\) => t\(h\)\)/g)) for (const k of m[1].matchAll(/"([^"]*)"/g)) claves.add(k[1]);
    }
    for (const k of ["sugerencias", "carpetas", "archivos grandes", "informe", "informe para el cliente", "Bien", "Atención", "Falla", "Sin datos"]) claves.add(k);
    expect(claves.size).toBeGreaterThan(60);
    const faltan = [...claves].flatMap((k) => ["en", "pt", "fr", "de", "it", "ja", "zh"].filter((c) => !tablas.get(c)!.has(k)).map((c) => `${c}: ${k}`));
    expect(faltan).toEqual([]);
  });
});
