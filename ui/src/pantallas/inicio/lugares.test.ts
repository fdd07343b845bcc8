import { describe, expect, it } from "vitest";
import type { Inicio } from "../../cliente/tipos";
import { alternar, elegidos, excluir, excluir_todas, incluir, incluir_todas, lugares_de, sangria } from "./lugares";
import { disco_prueba } from "../../prueba-discos";

const INICIO: Inicio = {
  discos: [disco_prueba("C:", { es_sistema: true }), disco_prueba("G:", { clase: "nube" }), disco_prueba("D:")],
  nubes: [
    { tipo: "otra", ruta: "g:\\", nombre: "Google Drive" },
    { tipo: "onedrive", ruta: "C:\\Users\\Ana\\OneDrive", nombre: "OneDrive" },
  ],
};

describe("start screen places", () => {
  it("cloud folders first (not a Google Drive drive's root), then Google Drive drives, then the others", () => {
    expect(lugares_de(INICIO).map((l) => [l.clase, l.ruta])).toEqual([
      ["nube", "C:\\Users\\Ana\\OneDrive"],
      ["google", "G:\\"],
      ["disco", "C:\\"],
      ["disco", "D:\\"],
    ]);
  });

  const L = lugares_de(INICIO);
  const por = (ruta: string) => L.find((l) => l.ruta === ruta)!;
  const rutas = (sel: string[]) => elegidos(L, sel).map((l) => l.ruta);

  it("an empty selection means the system drives and every cloud folder", () => {
    expect(rutas([])).toEqual(["C:\\", "C:\\Users\\Ana\\OneDrive"]);
  });

  it.each([
    ["the last chosen place stays chosen", ["c:"], "C:\\", ["C:\\"]],
    ["a click on a default place leaves the other default", [], "C:\\", ["C:\\Users\\Ana\\OneDrive"]],
    ["a click adds a place", ["C:\\"], "D:\\", ["C:\\", "D:\\"]],
    ["a click removes one of two", ["C:\\", "D:\\"], "C:\\", ["D:\\"]],
  ])("%s", (_, sel, clic, esperado) => {
    const nueva = alternar(L, sel, por(clic));
    expect(rutas(nueva)).toEqual(esperado);
  });

  it("the only default place stays chosen", () => {
    const solo = lugares_de({ discos: [disco_prueba("C:", { es_sistema: true }), disco_prueba("D:")], nubes: [] });
    expect(elegidos(solo, alternar(solo, [], solo[0])).map((l) => l.ruta)).toEqual(["C:\\"]);
  });

  it("keeps entries of the selection that are not places of this screen", () => {
    const nueva = alternar(L, ["E:\\Fotos", "C:\\"], por("D:\\"));
    expect(nueva).toContain("E:\\Fotos");
    expect(rutas(nueva)).toEqual(["C:\\", "D:\\"]);
    // Unchoosing the last place of this screen is refused, the foreign entry stays.
    expect(alternar(L, ["E:\\Fotos", "C:\\"], por("C:\\"))).toEqual(["E:\\Fotos", "C:\\"]);
  });
});

describe("folder picker exclusions", () => {
  it("excluding a folder and then its parent leaves only the parent", () => {
    const a = excluir([], "C:\\Users\\Ana\\Videos");
    expect(excluir(a, "c:\\users\\ana")).toEqual(["c:\\users\\ana"]);
  });
  it("ticking removes the folder whatever its letter case, and only it", () => {
    expect(incluir(["C:\\A", "C:\\A\\B", "C:\\AB"], "c:\\a\\")).toEqual(["C:\\A\\B", "C:\\AB"]);
  });
  it("Seleccionar todo: unticking drops the exclusions inside, ticking includes them all", () => {
    const fuera = excluir_todas(["C:\\A\\x", "D:\\y"], ["C:\\A", "C:\\B"]);
    expect(fuera).toEqual(["D:\\y", "C:\\A", "C:\\B"]);
    expect(incluir_todas(fuera, ["C:\\a", "C:\\b"])).toEqual(["D:\\y"]);
  });
  it.each([
    [0, 12],
    [1, 34],
    [3, 78],
  ])("level %i is indented %i px", (n, px) => expect(sangria(n)).toBe(px));
});
