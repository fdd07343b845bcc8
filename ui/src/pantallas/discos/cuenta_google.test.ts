import { describe, expect, it } from "vitest";
import type { Disco } from "../../cliente/tipos";
import type { BackedUpFolder, BackedUpSubfolder } from "../../cliente/tipos_riesgo";
import { set_interface_language } from "../../textos/idioma";
import {
  account_breakdown,
  age_text,
  breakdown_segments,
  candidate_drives,
  choice_after_plans,
  fill_state,
  first_choice,
  fits,
  judge_entry,
  outcome_kind,
  suggestion_cards,
  window_rate,
} from "./cuenta_google";

const GB = 1024 ** 3;
const AHORA = 1_800_000_000;
const dias = (n: number) => AHORA - n * 86400;
const unidad = (letra: string, libre: number, clase = "fijo", es_sistema = false): Disco => ({
  letra: `${letra}:`,
  raiz: `${letra}:\\`,
  etiqueta: "",
  sistema_archivos: "NTFS",
  total: 1000 * GB,
  libre,
  es_sistema,
  clase,
  medio: "",
});
const entrada = (nombre: string, bytes: number, clases: [string, number][], modificado = 0, hijos: BackedUpSubfolder[] = []): BackedUpSubfolder => ({
  nombre,
  ruta: `C:\\Users\\u\\Documents\\${nombre}`,
  bytes,
  archivos: 1,
  clases: clases.map(([clase, b]) => ({ clase, bytes: b, archivos: 1 })),
  modificado,
  hijos,
});

describe("the account card's figures", () => {
  it("fill state at its edges", () => {
    const casos: [number, number, string][] = [
      [100, 2, "llena"],
      [100, 2.01, "casi"],
      [100, 10, "casi"],
      [100, 10.01, "bien"],
      [0, 0, "bien"],
    ];
    for (const [total, libre, esperado] of casos) expect(fill_state({ total, libre })).toBe(esperado);
  });

  it("15 GB used of which 9 GB are this PC's backup: 60 %, segments of 9 and 6 GB", () => {
    set_interface_language("es");
    const carpetas = [{ ruta: "C:\\A", existe: true, bytes: 9 * GB, archivos: 1, clases: [], sub: [] }] as BackedUpFolder[];
    const d = account_breakdown(15 * GB, carpetas, null);
    expect(d.c / d.s).toBeCloseTo(0.6, 10);
    expect(breakdown_segments(d, "G:", false).map((s) => [s.nombre, s.bytes / GB])).toEqual([
      ["Respaldo de carpetas de esta PC", 9],
      ["Mi unidad, Gmail, Fotos y papelera de Drive", 6],
    ]);
    // My Drive known: it takes its share of the rest, never more.
    const con = account_breakdown(15 * GB, carpetas, 10 * GB);
    expect([con.c, con.l, con.u].map((x) => x / GB)).toEqual([9, 6, 0]);
    expect(breakdown_segments(con, "G:", true).map((s) => s.bytes / GB)).toEqual([9, 6]);
    // More backed up than used: capped at what is used.
    expect(account_breakdown(5 * GB, carpetas, null).c).toBe(5 * GB);
  });

  it("ages in words", () => {
    set_interface_language("es");
    expect([0, dias(0), dias(1), dias(20)].map((t) => age_text(t, AHORA))).toEqual(["sin fecha", "hoy", "ayer", "hace 20 días"]);
  });
});

describe("what each subfolder is and whether it can go", () => {
  it("the examples: models and Python, tools used today or 20 days ago", () => {
    set_interface_language("es");
    const a = judge_entry(entrada("Modelos", 10 * GB, [["modelos_ia", 7 * GB], ["python", 3 * GB]], dias(30)), null, AHORA);
    expect(a.veredicto).toBe("revisar");
    expect(a.razon).toBe(
      "Casi todo se puede volver a conseguir (modelos, instaladores, datos generados), pero puede haber algo propio: conviene moverla a otro disco antes que borrarla.",
    );
    expect(a.que_es).toBe("Tiene 7,0 GB de modelos de IA y 3,0 GB de entornos de Python. Modelos de inteligencia artificial descargados (por ejemplo de Hugging Face).");
    const hoy = judge_entry(entrada("Proyecto", 10 * GB, [["python", 8 * GB], ["node", 2 * GB]], dias(0)), null, AHORA);
    expect(hoy.veredicto).toBe("revisar");
    expect(hoy.razon).toContain("se usó hoy");
    const viejo = judge_entry(entrada("Proyecto", 10 * GB, [["python", 8 * GB], ["node", 2 * GB]], dias(20)), null, AHORA);
    expect(viejo.veredicto).toBe("si");
    expect(viejo.razon).toContain("no se toca desde hace 20 días");
  });

  it("Google Drive's own folders, Codex and its sessions, empty and loose entries", () => {
    set_interface_language("es");
    expect(judge_entry(entrada(".tmp.driveupload", GB, [["temporal_drive", GB]]), null, AHORA).veredicto).toBe("no");
    expect(judge_entry(entrada(".TMP.DriveDownload", GB, [["otros", GB]]), null, AHORA).veredicto).toBe("no");
    const codex = entrada("Codex", 2 * GB, [["otros", 2 * GB]]);
    expect(judge_entry(codex, null, AHORA).veredicto).toBe("revisar");
    expect(judge_entry(entrada("2026-11-19", GB, [["otros", GB]]), codex, AHORA).titulo).toBe("Sesión de Codex del 19/11/26");
    expect(judge_entry(entrada("2026-11-19", GB, [["otros", GB]]), entrada("Otra", GB, []), AHORA).titulo).toBe("2026-11-19");
    expect(judge_entry(entrada("Nada", 0, []), null, AHORA).veredicto).toBe("vacia");
    expect(judge_entry(entrada("", GB, [["otros", GB]]), null, AHORA).titulo).toBe("(archivos sueltos)");
    expect(judge_entry(entrada("Grabaciones", 10 * GB, [["videos", 9 * GB], ["otros", GB]]), null, AHORA).razon).toMatch(/^Pueden ser resultados/);
    const dos = judge_entry(entrada("Mezcla", 10 * GB, [["otros", 6 * GB], ["comprimidos", 4 * GB]]), null, AHORA);
    expect(dos.razon).toBe(
      "Hay dos partes. 4,0 GB de comprimidos e instaladores se vuelve a descargar o a generar: eso se puede borrar sin problema. 6,0 GB de otros archivos puede ser trabajo tuyo: abre alguno antes de decidir y, si lo quieres, muévelo a otro disco.",
    );
  });
});

describe("the move dialog's drives", () => {
  const bytes = 10 * GB;
  const justo = bytes * 1.02 + 268_435_456;
  it("fits only above the margin; the source drive always fits; no cloud or network drive", () => {
    expect(fits(unidad("D", justo), bytes, "C")).toBe(false);
    expect(fits(unidad("D", justo + 1), bytes, "C")).toBe(true);
    expect(fits(unidad("C", 0), bytes, "C")).toBe(true);
    const lista = candidate_drives([unidad("D", 5 * GB), unidad("G", 900 * GB, "nube"), unidad("N", 900 * GB, "red"), unidad("E", 50 * GB), unidad("C", 1 * GB, "fijo", true)]);
    expect(lista.map((d) => d.letra)).toEqual(["E:", "D:", "C:"]);
    expect(first_choice(lista, bytes, "C")).toBe("E");
    expect(first_choice(lista, bytes, "C", unidad("D", 5 * GB))).toBe("E"); // the suggested one does not fit
    expect(first_choice([unidad("C", 0), unidad("D", justo)], bytes, "C")).toBe(null);
  });
  it("with half-done copies on two drives, the one with more free space", () => {
    const lista = candidate_drives([unidad("D", 100 * GB), unidad("E", 300 * GB), unidad("F", 200 * GB)]);
    expect(choice_after_plans(lista, { D: { a_medias: true }, F: { a_medias: true }, E: { a_medias: false } })).toBe("F");
    expect(choice_after_plans(lista, {})).toBe(null);
  });
  it("outcome views", () => {
    const o = { destino: "", archivos: 0, bytes: 0, fallidos: [] as string[], sin_borrar: [], cancelado: false, pausado: false, en_la_nube: 0 };
    expect(outcome_kind({ ...o, cancelado: true })).toBe("cancelado");
    expect(outcome_kind({ ...o, cancelado: true, pausado: true })).toBe("pausado");
    expect(outcome_kind({ ...o, pausado: true, fallidos: ["x"] })).toBe("faltan");
    expect(outcome_kind({ ...o, fallidos: ["x"] })).toBe("nada");
    expect(outcome_kind(o)).toBe("completo");
  });
  it("rates need two samples over more than a second", () => {
    expect(window_rate([{ ms: 0, hechos: 0, bytes: 0 }, { ms: 900, hechos: 9, bytes: 900 }], 5000)).toBe(null);
    expect(window_rate([{ ms: 0, hechos: 0, bytes: 0 }, { ms: 2000, hechos: 10, bytes: 4000 }], 5000)).toEqual({ bytes: 2000, archivos: 5 });
    expect(window_rate([{ ms: 0, hechos: 0, bytes: 0 }, { ms: 10000, hechos: 10, bytes: 4000 }, { ms: 12000, hechos: 20, bytes: 8000 }], 5000)).toEqual({ bytes: 2000, archivos: 5 });
  });
});

describe("the card on the Suggestions screen", () => {
  it("only cloud drives that are not fine; compact without a root on them; My Drive's size from a whole-drive root", () => {
    const g = { ...unidad("G", 1 * GB, "nube"), total: 15 * GB };
    const h = { ...unidad("H", 10 * GB, "nube"), total: 15 * GB };
    const raices = [
      { ruta: "g:\\", tam: 4 * GB },
      { ruta: "D:\\Fotos", tam: GB },
    ];
    expect(suggestion_cards([g, h, unidad("D", GB)], raices)).toEqual([{ disco: g, compacta: false, en_mi_unidad: 4 * GB }]);
    expect(suggestion_cards([g], [{ ruta: "G:\\Carpeta", tam: GB }])).toEqual([{ disco: g, compacta: false, en_mi_unidad: null }]);
    expect(suggestion_cards([g], [])).toEqual([{ disco: g, compacta: true, en_mi_unidad: null }]);
  });
});
