import { afterEach, describe, expect, it } from "vitest";
import type { Accion, Hallazgo, Item } from "../cliente/tipos";
import { set_interface_language } from "./idioma";
import { action_in_language, finding_in_language, item_label } from "./guardados";

afterEach(() => set_interface_language("es"));

const item = (ruta: string, nota: string | null = null, que_es: string | null = null): Item => ({ ruta, bytes: 10, local: 10, modificado: 0, nota, que_es, hasta: null });

// As an analysis made in Spanish holds it.
const hallazgo = (o: Partial<Hallazgo>): Hallazgo => ({
  id: "h0",
  regla: "node_modules",
  titulo: "Dependencias de proyectos web (node_modules)",
  explicacion: "Son las librerías que npm, yarn o pnpm bajaron para un proyecto. Se vuelven a bajar con un solo comando cuando retomes el proyecto.",
  detalle: "",
  grupo: "Programación",
  riesgo: "seguro",
  accion: "papelera",
  boton: "Mandar a la papelera",
  contexto: null,
  bytes: 10,
  local: 10,
  items: [item("C:\\web\\node_modules", "1 archivos"), item("C:\\b\\node_modules", "12 archivos")],
  pospuestos: [],
  ...o,
});

describe("stored texts in the language chosen after they were made", () => {
  it.each([
    ["es", "Dependencias de proyectos web (node_modules)", "Mandar a la papelera", "Programación", ["1 archivo", "12 archivos"]],
    ["en", "Web project dependencies (node_modules)", null, null, ["1 file", "12 files"]],
    ["de", "Abhängigkeiten von Webprojekten (node_modules)", null, null, ["1 Datei", "12 Dateien"]],
  ])("a Spanish finding shown in %s", (lengua, titulo, boton, grupo, notas) => {
    set_interface_language(lengua);
    const h = finding_in_language(hallazgo({}));
    expect(h.titulo).toBe(titulo);
    if (boton) expect(h.boton).toBe(boton);
    else expect(h.boton).not.toBe("Mandar a la papelera");
    if (grupo) expect(h.grupo).toBe(grupo);
    else expect(h.grupo).not.toBe("Programación");
    if (lengua !== "es") expect(h.explicacion).not.toMatch(/librerías/);
    expect(h.items.map((i) => i.nota)).toEqual(notas);
    // What the commands match the chosen items by is kept.
    expect(h.items.map((i) => i.ruta)).toEqual(["C:\\web\\node_modules", "C:\\b\\node_modules"]);
    expect(h.id).toBe("h0");
  });

  it("notes with a path keep the path; the cloud context and the disk sentence are translated around their values", () => {
    set_interface_language("en");
    const h = finding_in_language(
      hallazgo({
        regla: "viejos_sistema",
        contexto: "En OneDrive",
        explicacion: "Más de 500 MB y sin cambios hace más de un año, para moverlos a otro disco. El disco con más espacio libre es D:, con 120 GB libres.",
        items: [item("C:\\f\\a.jpg", "Mismo contenido que D:\\Copia\\a.jpg"), item("C:\\f\\b.jpg", "Parecida a D:\\Copia\\b.jpg")],
      }),
    );
    expect(h.contexto).toBe("In OneDrive");
    expect(h.explicacion).toMatch(/The disk with the most free space is D:, with 120 GB free\.$/);
    expect(h.items.map((i) => i.nota)).toEqual(["Same content as D:\\Copia\\a.jpg", "Similar to D:\\Copia\\b.jpg"]);
  });

  it("a label item is translated where shown and kept as stored; a text of another language passes through", () => {
    set_interface_language("de");
    expect(item_label("Papelera de reciclaje", "papelera")).not.toBe("Papelera de reciclaje");
    expect(item_label("C:\\Papelera de reciclaje", "papelera")).toBe("C:\\Papelera de reciclaje");
    const h = finding_in_language(hallazgo({ titulo: "Ein Titel, schon auf Deutsch" }));
    expect(h.titulo).toBe("Ein Titel, schon auf Deutsch");
  });

  it("a history entry's title follows the language; an untouched entry is the same object", () => {
    const a: Accion = { id: 1, fecha: 0, titulo: "Dependencias de proyectos web (node_modules)", tipo: "papelera", items: [], bytes: 0, fallidos: [], deshecha: false, se_puede_deshacer: true, regla: "node_modules" };
    expect(action_in_language(a)).toBe(a);
    set_interface_language("en");
    expect(action_in_language(a).titulo).toBe("Web project dependencies (node_modules)");
    expect(action_in_language({ ...a, titulo: "Desde Explorar", regla: "" }).titulo).toBe("From Explore");
  });
});

// As an analysis made in English holds it: the backend's English of each text.
describe("stored texts made in another language", () => {
  const en_ingles = (): Hallazgo =>
    hallazgo({
      regla: "repetidos",
      titulo: "Duplicate files",
      explicacion:
        "These are files over 20 MB saved more than once with exactly the same content, even if they have another name. From each group the newest is kept. The disk with the most free space is D:, with 120 GB free.",
      detalle:
        "What it is: files over 20 MB saved more than once with exactly the same content, even under different names. How they're compared: first by size, then by samples of the beginning, middle and end, and finally the whole content (BLAKE3). Files that are only in the cloud are never opened, so they're never downloaded. The newest copy is kept. Real risk: low, but sometimes a copy is a deliberate backup.",
      grupo: "Files",
      boton: "Send to the Recycle Bin",
      contexto: "In OneDrive",
      items: [item("C:\\f\\a.mkv", "Same content as D:\\Copia\\a.mkv"), item("C:\\f\\b", "12 files"), item("C:\\f\\c.jpg", "Similar to D:\\Copia\\c.jpg"), item("C:\\f\\d", "1 file")],
    });

  it.each([
    ["es", "Archivos repetidos", "Archivos", "Mandar a la papelera", "En OneDrive", ["Mismo contenido que D:\\Copia\\a.mkv", "12 archivos", "Parecida a D:\\Copia\\c.jpg", "1 archivo"], /^Qué es: archivos de más de 20 MB/, /El disco con más espacio libre es D:, con 120 GB libres\.$/],
    ["de", "Doppelte Dateien", "Dateien", null, "In OneDrive", ["Gleicher Inhalt wie D:\\Copia\\a.mkv", "12 Dateien", "Ähnlich wie D:\\Copia\\c.jpg", "1 Datei"], /^Was es ist: Dateien über 20 MB/, /D:, mit 120 GB frei\.$/],
  ])("shown in %s, every text in that language", (lengua, titulo, grupo, boton, contexto, notas, detalle, disco) => {
    // The English tables were loaded while the analysis was shown in English.
    set_interface_language(lengua);
    const h = finding_in_language(en_ingles());
    expect(h.titulo).toBe(titulo);
    expect(h.grupo).toBe(grupo);
    if (boton) expect(h.boton).toBe(boton);
    else expect(h.boton).not.toMatch(/Recycle Bin|papelera/);
    expect(h.contexto).toBe(contexto);
    expect(h.items.map((i) => i.nota)).toEqual(notas);
    expect(h.detalle).toMatch(detalle);
    expect(h.explicacion).toMatch(disco);
    expect(h.explicacion).not.toMatch(/saved more than once/);
    expect(h.items.map((i) => i.ruta)).toEqual(["C:\\f\\a.mkv", "C:\\f\\b", "C:\\f\\c.jpg", "C:\\f\\d"]);
  });

  it("a history title written in German reads in English and Spanish; an unknown text stays", () => {
    const a: Accion = { id: 1, fecha: 0, titulo: "Doppelte Dateien", tipo: "papelera", items: [], bytes: 0, fallidos: [], deshecha: false, se_puede_deshacer: true, regla: "repetidos" };
    set_interface_language("en");
    expect(action_in_language(a).titulo).toBe("Duplicate files");
    set_interface_language("es");
    expect(action_in_language(a).titulo).toBe("Archivos repetidos");
    expect(action_in_language({ ...a, titulo: "Irgendein Text" }).titulo).toBe("Irgendein Text");
  });
});
