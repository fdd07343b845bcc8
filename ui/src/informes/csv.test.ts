import { afterEach, describe, expect, it } from "vitest";
import { set_interface_language } from "../textos/idioma";
import type { Disco, Resumen } from "../cliente/tipos";
import { csv_cell, csv_document, findings_csv, folders_csv, large_files_csv, report_file_name, html_file_name } from "./csv";
import { disco_prueba } from "../prueba-discos";

afterEach(() => set_interface_language("es"));

const ES = { separador: ";", decimal: "," };
const EN = { separador: ",", decimal: "." };

// Hostile file names: a formula, markup, quotes, a line break, a right-to-left override.
export const HOSTILES = [
  "C:\\=cmd|' /C calc'!A0",
  'C:\\<script>alert("x")</script>.txt',
  'C:\\dice "hola"; chau.txt',
  "C:\\dos\nlíneas.txt",
  "C:\\foto\u202Egpj.exe",
];

const disco = (letra: string, total: number): Disco => disco_prueba(letra, { total, libre: 0 });

// A minimal RFC 4180 reader: the rows and cells a spreadsheet would see.
function leer_csv(texto: string, sep: string): string[][] {
  expect(texto.startsWith("\uFEFF")).toBe(true);
  const s = texto.slice(1);
  const filas: string[][] = [[]];
  let celda = "";
  let comillas = false;
  for (let i = 0; i < s.length; i++) {
    const c = s[i];
    if (comillas) {
      if (c === '"' && s[i + 1] === '"') {
        celda += '"';
        i++;
      } else if (c === '"') comillas = false;
      else celda += c;
    } else if (c === '"' && celda === "") comillas = true;
    else if (c === sep) {
      filas[filas.length - 1].push(celda);
      celda = "";
    } else if (c === "\r" && s[i + 1] === "\n") {
      filas[filas.length - 1].push(celda);
      celda = "";
      filas.push([]);
      i++;
    } else celda += c;
  }
  filas[filas.length - 1].push(celda);
  return filas;
}

describe("csv_cell", () => {
  it.each([
    [null, ES, ""],
    [undefined, EN, ""],
    [1.5, ES, "1,5"],
    [1.5, EN, "1.5"],
    [2.125, ES, "2,13"],
    [1.005, EN, "1.01"],
    [3.1, EN, "3.1"],
    [3, ES, "3"],
    [1234567.891, EN, "1234567.89"],
    [0.004, EN, "0"],
    [-2.5, EN, "-2.5"],
    [Number.NaN, EN, ""],
    ["=SUM(A1)", EN, "'=SUM(A1)"],
    ["+1", ES, "'+1"],
    ["-1", ES, "'-1"],
    ["@x", ES, "'@x"],
    ["\tx", ES, "'\tx"],
    ["\rx", ES, "\"'\rx\""],
    ["a;b", EN, '"a;b"'],
    ["a,b", ES, '"a,b"'],
    ['di "hola"', ES, '"di ""hola"""'],
    ["a\nb", EN, '"a\nb"'],
    ["=a,b", EN, "\"'=a,b\""],
    ["texto", ES, "texto"],
  ])("%j (%j) -> %j", (valor, formato, esperado) => {
    expect(csv_cell(valor as never, formato)).toBe(esperado);
  });

  it("takes the separator and decimal mark of the interface language", () => {
    for (const [idioma, celda] of [["es", "1,5"], ["de", "1,5"], ["en", "1.5"], ["ja", "1.5"], ["zh", "1.5"]]) {
      set_interface_language(idioma);
      expect(csv_cell(1.5)).toBe(celda);
    }
  });
});

describe("csv_document and report_file_name", () => {
  it("starts with a BOM, joins with CR LF and ends without one", () => {
    expect(csv_document([["a", 1], ["b", 2.5]], ES)).toBe("\uFEFFa;1\r\nb;2,5");
  });

  it.each([
    ["es", "sugerencias", "Quorvane - sugerencias 03-03-25 1507.csv"],
    ["en", "sugerencias", "Quorvane - suggestions 03-03-25 1507.csv"],
    ["es", "archivos grandes", "Quorvane - archivos grandes 03-03-25 1507.csv"],
    ["de", "informe para el cliente", "Quorvane - Kundenbericht 03-03-25 1507.csv"],
    ["en", "tipo sin traducción", "Quorvane - tipo sin traducción 03-03-25 1507.csv"],
  ])("%s %s", (idioma, tipo, nombre) => {
    set_interface_language(idioma);
    expect(report_file_name(tipo, new Date(2025, 2, 3, 15, 7))).toBe(nombre);
  });

  it("pads every figure to two digits and makes an .html twin", () => {
    const n = report_file_name("informe", new Date(2009, 0, 5, 7, 4));
    expect(n).toBe("Quorvane - informe 05-01-09 0704.csv");
    expect(html_file_name(n)).toBe("Quorvane - informe 05-01-09 0704.html");
  });
});

const GB = 1024 ** 3;
const mod = Math.floor(new Date(2024, 0, 15, 12).getTime() / 1000);

function resumen(): Pick<Resumen, "hallazgos" | "discos"> {
  return ({
    discos: [disco("C:", 100 * GB)],
    hallazgos: [
      {
        id: "h1",
        titulo: "Temporales; viejos",
        riesgo: "seguro",
        accion: "papelera",
        grupo: "Sistema",
        boton: "Mandar a la papelera",
        local: 0,
        items: [
          { ruta: "c:\\tmp\\a", bytes: 1.5 * 1048576, local: 1.5 * 1048576, modificado: mod, que_es: "Temporales", nota: null },
          { ruta: "D:\\fuera", bytes: GB, local: 0, modificado: 0 },
        ],
        pospuestos: [{ ruta: "C:\\tmp\\b", bytes: GB, local: GB, modificado: 0, hasta: 4102444800 }],
      },
      { id: "h2", titulo: "Vacío", riesgo: "otro", accion: "abrir", local: 0, items: [], pospuestos: [] },
      { id: "h3", titulo: "Raro", riesgo: "cuidado", accion: "abrir", boton: "Abrir la carpeta", local: 0, items: HOSTILES.map((ruta) => ({ ruta, bytes: 10, local: 10 })) },
    ],
  } as unknown as Pick<Resumen, "hallazgos" | "discos">);
}

describe("the three exports", () => {
  it("findings: headings, one row per item then per postponed entry, drive share, dates", () => {
    const filas = leer_csv(findings_csv(resumen()), ";");
    expect(filas[0]).toEqual(["Sugerencia", "Riesgo", "Grupo", "Acción", "Archivo o carpeta", "MB", "MB en este disco", "% del disco", "Modificado", "Qué es", "Nota", "Estado"]);
    expect(filas.slice(1, 4)).toEqual([
      ["Temporales; viejos", "Sin riesgo", "Sistema", "Mandar a la papelera", "c:\\tmp\\a", "1,5", "1,5", "0", "15/01/24", "Temporales", "", "Sugerido"],
      // local 0: the share uses bytes; a drive missing from the summary: empty share
      ["Temporales; viejos", "Sin riesgo", "Sistema", "Mandar a la papelera", "D:\\fuera", "1024", "0", "", "", "", "", "Sugerido"],
      ["Temporales; viejos", "Sin riesgo", "Sistema", "Mandar a la papelera", "C:\\tmp\\b", "1024", "1024", "1", "", "", "", "No me interesa"],
    ]);
    expect(filas).toHaveLength(4 + HOSTILES.length);
  });

  it("hostile names stay inside their own cell and never start a formula", () => {
    for (const [idioma, sep] of [["es", ";"], ["en", ","]]) {
      set_interface_language(idioma);
      const filas = leer_csv(findings_csv(resumen()), sep);
      const rutas = filas.slice(4).map((f) => f[4]);
      expect(filas.slice(4).every((f) => f.length === 12)).toBe(true);
      expect(rutas).toEqual(HOSTILES);
      const formula = filas.flat().filter((c) => /^[=+\-@\t\r]/.test(c));
      expect(formula).toEqual([]);
    }
    // A cell that starts with "=" is written with the apostrophe in front.
    set_interface_language("es");
    expect(findings_csv({ discos: [], hallazgos: [{ ...resumen().hallazgos[0], items: [{ ruta: "=cmd|' /C calc'!A0", bytes: 0, local: 0, modificado: 0, nota: null, que_es: null, hasta: null }], pospuestos: [] }] })).toContain(";'=cmd|' /C calc'!A0;");
  });

  it("English headings and risk labels", () => {
    set_interface_language("en");
    const filas = leer_csv(findings_csv(resumen()), ",");
    expect(filas[0].slice(0, 5)).toEqual(["Suggestion", "Risk", "Group", "Action", "File or folder"]);
    expect(filas[1][1]).toBe("No risk");
    expect(filas[1][5]).toBe("1.5");
    expect(filas[4][1]).toBe("Careful");
  });

  it("folders: share of the shown folder or, at the top, of the shown sum", () => {
    const carpetas = [
      { ruta: "C:\\A", tam: 3 * 1048576, local: 1048576, archivos: 7 },
      { ruta: "C:\\B", tam: 1048576, local: 1048576, archivos: 1 },
    ];
    const arriba = leer_csv(folders_csv(carpetas, [disco("C:", 8 * 1048576)]), ";");
    expect(arriba[0]).toEqual(["Carpeta", "MB", "MB en este disco", "Archivos", "% de la carpeta", "% del disco"]);
    expect(arriba.slice(1)).toEqual([
      ["C:\\A", "3", "1", "7", "75", "37,5"],
      ["C:\\B", "1", "1", "1", "25", "12,5"],
    ]);
    const dentro = leer_csv(folders_csv(carpetas, [], 16 * 1048576), ";");
    expect(dentro[1].slice(4)).toEqual(["18,75", ""]);
    expect(leer_csv(folders_csv([{ ruta: "C:\\V", tam: 0, local: 0, archivos: 0 }], []), ";")[1][4]).toBe("");
  });

  it("large files: online-only, date and drive share", () => {
    const filas = leer_csv(
      large_files_csv(
        [
          { ruta: "C:\\v.mp4", bytes: 2 * 1048576, local: 0, modificado: mod, que_es: "Video" },
          { ruta: "Z:\\x.iso", bytes: 1048576, local: 1048576, modificado: 0 },
        ],
        [disco("C:", 4 * 1048576)],
      ),
      ";",
    );
    expect(filas).toEqual([
      ["Archivo", "MB", "% del disco", "Modificado", "Sólo en la nube", "Qué es"],
      ["C:\\v.mp4", "2", "50", "15/01/24", "Sí", "Video"],
      ["Z:\\x.iso", "1", "", "", "No", ""],
    ]);
  });
});
