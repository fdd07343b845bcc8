import { afterEach, describe, expect, it, vi } from "vitest";
import {
  cargar_idioma,
  idioma_listo,
  interface_language,
  language_templates,
  lookup_text,
  pick_text,
  set_interface_language,
  translate_and_fill,
  translate_text,
  usar_tablas,
} from "./idioma";
import { comparar_puntos_de_codigo, tablas, unir_areas } from "./tablas";
import { diccionario_de } from "./unir";
import {
  format_clock,
  format_date,
  format_date_time,
  format_duration,
  format_percent,
  format_size_text,
  format_time_left,
  plural_text,
} from "./formatos";
import {
  is_absolute_path,
  path_base_name,
  path_inside_folder,
  path_parent,
  trim_trailing_separators,
  is_drive_root,
} from "./rutas";

afterEach(() => {
  usar_tablas(tablas);
  set_interface_language("es");
  vi.unstubAllGlobals();
});

const tabla = (o: Record<string, string>) => new Map(Object.entries(o));

describe("table merge", () => {
  it("keeps English-only keys out of the interface and prefers en_interfaz", () => {
    const t = unir_areas({
      "b.json": { "Hola": { en: "Hi", pt: "Olá", fr: "Salut", de: "Hallo", it: "Ciao", ja: "やあ", zh: "你好" } },
      "a.json": {
        "Leyendo los discos…": { en: "Reading drives…", en_interfaz: "Reading the drives…", pt: "p", fr: "f", de: "d", it: "i", ja: "j", zh: "z" },
        "{0}{1}": { en: "{0}{1}", solo_en: true },
      },
    });
    expect(t.get("en")!.get("Leyendo los discos…")).toBe("Reading the drives…");
    expect(t.get("en")!.has("{0}{1}")).toBe(false);
    expect(t.get("pt")!.has("{0}{1}")).toBe(false);
    expect([...t.get("ja")!.keys()]).toEqual(["Hola", "Leyendo los discos…"]);
  });

  it("orders by code point, not by UTF-16 unit", () => {
    expect(comparar_puntos_de_codigo("\u{1F600}", "\uFF01")).toBeGreaterThan(0);
    expect("\u{1F600}" < "\uFF01").toBe(true);
  });

  it("reads the real area files: every text of the six tables is in all six", () => {
    const pt = [...tablas.get("pt")!.keys()];
    expect(pt.length).toBeGreaterThan(100);
    for (const c of ["fr", "de", "it", "ja", "zh"]) expect([...tablas.get(c)!.keys()]).toEqual(pt);
    set_interface_language("ja");
    expect(translate_text("Ajustes")).not.toBe("Ajustes");
  });

  it("German addresses the user as Sie throughout and names Explorar as its rail does", () => {
    const de = tablas.get("de")!;
    const du = /\b(du|dich|dir|dein|deine|deinen|deinem|deiner|deines)\b/i;
    expect([...de.values()].filter((x) => du.test(x))).toEqual([]);
    expect(de.get("Explorar")).toBe("Durchsuchen");
    expect([...de.values()].filter((x) => /\bErkunden\b/.test(x))).toEqual([]);
  });
});

describe("dictionary files", () => {
  // A fetch that answers the named files and records every address asked.
  function servir(archivos: Record<string, unknown>) {
    const pedidas: string[] = [];
    vi.stubGlobal("fetch", (url: string) => {
      pedidas.push(url);
      const cuerpo = archivos[url];
      return Promise.resolve(cuerpo === undefined ? new Response("", { status: 404 }) : new Response(JSON.stringify(cuerpo)));
    });
    return pedidas;
  }

  it("one language's file, fetched once when chosen: its table and the English it falls back on", async () => {
    usar_tablas(new Map());
    const pedidas = servir({
      "/idiomas/pt.json": { pt: [["Uno.", "Um."], ["Se borraron {n} archivos del disco", "Foram apagados {n} arquivos do disco"]], en: [["Tres.", "Three."]] },
    });
    await cargar_idioma("es");
    expect(pedidas).toEqual([]);
    expect(idioma_listo("pt")).toBe(false);
    await Promise.all([cargar_idioma("pt"), cargar_idioma("pt")]);
    await cargar_idioma("pt");
    expect(pedidas).toEqual(["/idiomas/pt.json"]);
    set_interface_language("pt");
    expect([translate_text("Uno."), translate_text("Se borraron 3 archivos del disco"), translate_text("Tres.")]).toEqual([
      "Um.",
      "Foram apagados 3 arquivos do disco",
      "Three.",
    ]);
    // English came with Portuguese: choosing it asks for nothing more.
    await cargar_idioma("en");
    expect(pedidas).toHaveLength(1);
  });

  it("a file that cannot be read leaves the texts in Spanish and is asked for again next time", async () => {
    usar_tablas(new Map());
    const pedidas = servir({});
    await cargar_idioma("ja");
    set_interface_language("ja");
    expect(translate_text("Ajustes")).toBe("Ajustes");
    const mal = servir({ "/idiomas/ja.json": "no es un diccionario" });
    await cargar_idioma("ja");
    expect(idioma_listo("ja")).toBe(false);
    const bien = servir({ "/idiomas/ja.json": { ja: [["Ajustes", "設定"]], en: [] } });
    await cargar_idioma("ja");
    expect([pedidas, mal, bien]).toEqual([["/idiomas/ja.json"], ["/idiomas/ja.json"], ["/idiomas/ja.json"]]);
    expect(translate_text("Ajustes")).toBe("設定");
  });

  it("a file's pairs keep the table's order, so the templates are the same as from the merged tables", () => {
    const d = diccionario_de(tablas, "fr");
    expect(Object.keys(d)).toEqual(["fr", "en"]);
    const desdeArchivo = new Map(Object.entries(d).map(([c, pares]) => [c, new Map(pares)]));
    set_interface_language("fr");
    const antes = language_templates().map((p) => p.destino);
    usar_tablas(desdeArchivo);
    expect(language_templates().map((p) => p.destino)).toEqual(antes);
    expect(Object.keys(diccionario_de(tablas, "es"))).toEqual([]);
  });
});

describe("lookup", () => {
  it("falls back: exact, leading space, template, sentences, English, Spanish", () => {
    usar_tablas(
      new Map([
        [
          "pt",
          tabla({
            " GB libres.": " GB livres.",
            "Uno.": "Um.",
            "Dos.": "Dois.",
            "Se borraron {n} archivos del disco": "Foram apagados {n} arquivos do disco",
            "{a} y {b} más": "{a} e {b} mais",
            "Prueba de lectura-escritura en {ruta}/datos": "Teste de leitura-gravação em {ruta}/datos",
          }),
        ],
        ["ja", tabla({ "Uno.": "一。", "Dos.": "二。" })],
        ["en", tabla({ "Tres.": "Three." })],
      ]),
    );
    set_interface_language("pt");
    const casos: [string, string][] = [
      ["GB libres.", "GB livres."],
      ["Uno. Dos.", "Um. Dois."],
      ["Se borraron 12 archivos del disco", "Foram apagados 12 arquivos do disco"],
      ["Prueba de lectura-escritura en D:/datos", "Teste de leitura-gravação em D:/datos"],
      ["/" + "x".repeat(2100), "/" + "x".repeat(2100)],
      ["Uno. Cuatro.", "Uno. Cuatro."],
      ["Tres.", "Three."],
      ["Nada", "Nada"],
    ];
    for (const [es, esperado] of casos) expect(translate_text(es), es).toBe(esperado);
    set_interface_language("ja");
    expect(translate_text("Uno. Dos.")).toBe("一。二。");
  });

  it("matches long texts and texts beginning with / against templates", () => {
    usar_tablas(new Map([["fr", tabla({ "Carpeta {ruta} analizada": "Dossier {ruta} analysé" })]]));
    set_interface_language("fr");
    const largo = "/" + "a".repeat(2500);
    expect(translate_text(`Carpeta ${largo} analizada`)).toBe(`Dossier ${largo} analysé`);
  });

  it("orders templates by letters, most first, and skips short or adjacent ones", () => {
    usar_tablas(
      new Map([
        [
          "de",
          tabla({
            "{a} de {b}": "kurz",
            "{x}{y} pegados juntos aquí": "nie",
            "Quedan {n} archivos": "A",
            "Quedan {n} archivos por mover": "B",
          }),
        ],
      ]),
    );
    set_interface_language("de");
    expect(language_templates().map((p) => p.destino)).toEqual(["B", "A"]);
    expect(lookup_text("Quedan 3 archivos por mover")).toBe("B");
    expect(lookup_text("1 de 2")).toBeUndefined();
  });

  it("English uses only its table, exactly", () => {
    usar_tablas(new Map([["en", tabla({ "Hola.": "Hello." })]]));
    set_interface_language("en");
    expect(translate_text("Hola.")).toBe("Hello.");
    expect(translate_text("Hola. Hola.")).toBe("Hola. Hola.");
    expect(translate_text("Leyendo")).toBe("Leyendo");
  });

  it("pick_text takes the pair's English in English, Spanish when it is empty", () => {
    set_interface_language("en");
    expect(pick_text("Hola", "Hi")).toBe("Hi");
    expect(pick_text("Hola", "")).toBe("Hola");
    set_interface_language("es");
    expect(pick_text("Hola", "Hi")).toBe("Hola");
  });

  it("an unknown language is Spanish with lang es", () => {
    set_interface_language("ja");
    set_interface_language("xx");
    expect(interface_language()).toBe("es");
    expect(document.documentElement.lang).toBe("es");
    set_interface_language("zh");
    expect(document.documentElement.lang).toBe("zh-CN");
  });

  it("fills only the placeholders it has values for", () => {
    expect(translate_and_fill("{a} y {b}", { a: 1234.5 })).toBe("1234.5 y {b}");
  });
});

describe("formats", () => {
  const en = (f: () => string) => {
    set_interface_language("en");
    return f();
  };
  it.each([
    [0.0004, "<0,1 %", "<0.1%"],
    [0.05, "5,0 %", "5.0%"],
    [0.5, "50 %", "50%"],
    [0, "0 %", "0%"],
    [-1, "0 %", "0%"],
    [Number.NaN, "0 %", "0%"],
  ])("format_percent(%s)", (f, es, ingles) => {
    expect(format_percent(f)).toBe(es);
    expect(en(() => format_percent(f))).toBe(ingles);
  });

  it.each([
    [1023, "1.023 bytes"],
    [1024, "1 KB"],
    [1048575, "1.024 KB"],
    [1048576, "1 MB"],
    [1073741824, "1,0 GB"],
    [107374182399, "100,0 GB"],
    [107374182400, "100 GB"],
    [1099511627776, "1,00 TB"],
  ])("format_size_text(%s)", (b, texto) => {
    // es-AR groups four-digit numbers or not as the platform's data says
    expect(format_size_text(b)).toMatch(new RegExp("^" + texto.replace(/[.]/g, "\\.?").replace(/,/g, ",") + "$"));
  });

  it.each([
    [10, "menos de un minuto"],
    [44.9, "menos de un minuto"],
    [45, "un minuto"],
    [89, "un minuto"],
    [90, "unos 2 minutos"],
    [3570, "una hora"],
    [3600 + 20 * 60, "una hora y 20 min"],
    [2 * 3600 + 7 * 60, "unas 2 h 5 min"],
    [3 * 3600 + 60, "unas 3 horas"],
  ])("format_time_left(%s)", (s, texto) => {
    expect(format_time_left(s)).toBe(texto);
  });

  it.each([
    [9.25, "9,3 segundos"],
    [89.4, "89 segundos"],
    [125, "2 min 05 s"],
    [3900, "1 h 05 min"],
  ])("format_duration(%s)", (s, texto) => {
    expect(format_duration(s)).toBe(texto);
  });

  it("format_clock and dates", () => {
    expect(format_clock(65.9)).toBe("01:05");
    expect(format_clock(3725)).toBe("1:02:05");
    const s = new Date(2024, 2, 5, 7, 9).getTime() / 1000;
    expect(format_date(s)).toBe("05/03/24");
    expect(en(() => format_date_time(s))).toBe("05/03/24 07:09");
    expect(format_date(0)).toBe("");
  });

  it("plural_text picks by exact 1 and rounds the count it shows", () => {
    const p = (n: number) => plural_text(n, "{n} cosa", "{n} cosas");
    expect([p(0), p(1), p(1.2), p(2)]).toEqual(["0 cosas", "1 cosa", "1 cosas", "2 cosas"]);
    set_interface_language("en");
    expect(plural_text(12345, "{n} x", "{n} xs")).toBe("12,345 xs");
  });
});

describe("paths", () => {
  it.each([
    ["C:\\Users\\Ana\\Docs", "c:\\users\\", true],
    ["C:\\Users2", "C:\\Users", false],
    ["C:\\Users", "C:\\Users", true],
    ["C:\\x", "/", false],
  ])("path_inside_folder(%s, %s)", (r, c, si) => {
    expect(path_inside_folder(r, c)).toBe(si);
  });

  it("the small path helpers", () => {
    expect(path_parent("C:\\")).toBe("C:");
    expect(path_parent("nombre")).toBe("");
    expect(path_parent("\\x")).toBe("\\");
    expect(path_base_name("C:\\Users\\Ana\\")).toBe("Ana");
    expect(trim_trailing_separators("///")).toBe("/");
    expect(trim_trailing_separators("\\\\")).toBe("");
    expect([is_absolute_path("C:/x"), is_absolute_path("\\\\srv\\c"), is_absolute_path("x\\y")]).toEqual([true, true, false]);
    expect([is_drive_root("C:\\"), is_drive_root("C:\\a")]).toEqual([true, false]);
  });
});

describe("the interface's own texts", () => {
  it("every literal text the screens look up is a key of the tables", () => {
    const fuentes = import.meta.glob<string>("../**/*.{ts,tsx}", { eager: true, query: "?raw", import: "default" });
    const claves = new Set(tablas.get("pt")!.keys());
    const faltan: string[] = [];
    for (const [archivo, texto] of Object.entries(fuentes)) {
      if (archivo.includes(".test.")) continue;
      for (const m of texto.matchAll(/\b(?:t|translate_text|translate_and_fill|translate_with_elements)\(\s*(["'])((?:(?!\1)[^\\]|\\.)*)\1/g)) {
        const clave = m[2].replace(/\\(.)/g, "$1");
        if (!claves.has(clave)) faltan.push(`${archivo}: ${clave}`);
      }
    }
    expect(faltan).toEqual([]);
  });
});
