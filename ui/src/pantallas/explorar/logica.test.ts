import { describe, expect, it, vi } from "vitest";
import type { NodoVista } from "../../cliente/tipos";
import {
  MIB,
  SIN_FILTROS,
  bytes_sueltos,
  buscar_carpetas_tambien,
  camino_hasta,
  carpetas_del_mapa,
  cubeta_edad,
  cubeta_tamano,
  grandes_filtrados,
  para_el_mapa,
  posicion_menu,
  tipo_de_archivo,
  type Grande,
} from "./logica";

const nodo = (ruta: string, tam: number, id = 0): NodoVista => ({ id, nombre: ruta.split("\\").pop()!, ruta, tam, local: tam, archivos: 1, carpetas: 0 });
const hijos_de = (n: number, tam: number) => Array.from({ length: n }, () => ({ tam }));

describe("loose bytes and the pseudo-folder", () => {
  it.each([
    ["exactly 1 MiB loose: no pseudo-folder", 10 * MIB + MIB, [nodo("C:\\a", 10 * MIB)], false],
    ["one byte more: the pseudo-folder", 10 * MIB + MIB + 1, [nodo("C:\\a", 10 * MIB)], true],
    ["no children at all: the folder's own size is loose", 5 * MIB, [], true],
  ])("%s", (_, tam, hijos, hay) => {
    const sueltos = bytes_sueltos(tam, hijos);
    const lista = carpetas_del_mapa(hijos, sueltos, "Archivos sueltos");
    expect(lista.some((x) => x.sueltos)).toBe(hay);
  });

  it("200 children (a capped list) never count loose bytes, however large the folder", () => {
    expect(bytes_sueltos(1e15, hijos_de(200, 1))).toBe(0);
    expect(bytes_sueltos(1e15, hijos_de(199, 1))).toBe(1e15 - 199);
  });

  it("is never negative and sorts the pseudo-folder among the folders by size", () => {
    expect(bytes_sueltos(5, [{ tam: 9 }])).toBe(0);
    const l = carpetas_del_mapa([nodo("C:\\a", 9 * MIB), nodo("C:\\b", 2 * MIB)], 4 * MIB, "Archivos sueltos");
    expect(l.map((x) => (x.sueltos ? "sueltos" : x.nombre))).toEqual(["a", "sueltos", "b"]);
  });

  it("the map takes the first 120 and drops empty folders", () => {
    const l = Array.from({ length: 150 }, (_, i) => nodo(`C:\\${i}`, i === 3 ? 0 : 1000 - i));
    const m = para_el_mapa(l);
    expect(m).toHaveLength(119);
    expect(m.some((x) => x.tam === 0)).toBe(false);
  });
});

describe("large-file filters", () => {
  const AHORA = 2_000_000_000;
  const dia = 86400;
  it.each([
    ["x.MP4", "Videos"],
    ["C:\\a.b\\sin-punto", "Otros"],
    ["backup.tar.gz", "Comprimidos"],
    ["disco.VHDX", "Discos virtuales"],
    ["raro.xyz", "Otros"],
  ])("%s is of type %s", (ruta, tipo) => expect(tipo_de_archivo(ruta)).toBe(tipo));

  it.each([
    [30, "Menos de 1 mes"],
    [31, "1 a 6 meses"],
    [365, "6 a 12 meses"],
    [366, "1 a 2 años"],
    [1825, "2 a 5 años"],
    [1826, "Más de 5 años"],
  ])("%i days old is %s", (d, c) => expect(cubeta_edad(d)).toBe(c));

  it.each([
    [MIB - 1, "Menos de 1 MB"],
    [MIB, "1 a 10 MB"],
    [1024 * MIB - 1, "100 MB a 1 GB"],
    [1024 * MIB, "Más de 1 GB"],
  ])("%i bytes is %s", (b, c) => expect(cubeta_tamano(b)).toBe(c));

  const g = (ruta: string, bytes = 2 * MIB, dias = 1): Grande => ({ ruta, bytes, local: bytes, modificado: AHORA - dias * dia, que_es: null });
  const grandes = [g("C:\\v\\a.mp4"), g("C:\\v\\b.iso", 2000 * MIB), g("C:\\w\\c.xyz", 3 * MIB, 400), g("D:\\d.mp3")];

  it("keeps files inside the folder, not sent away, of the chosen type, age and size", () => {
    const f = (carpeta: string | null, filtros = SIN_FILTROS, quitadas: string[] = [], mostrados = ["Videos", "Programas"]) =>
      grandes_filtrados(grandes, quitadas, carpeta, filtros, mostrados, AHORA).map((x) => x.ruta.split("\\").pop());
    expect(f("C:\\v")).toEqual(["a.mp4", "b.iso"]);
    expect(f(null, { ...SIN_FILTROS, tipo: "Videos" })).toEqual(["a.mp4"]);
    // "Otros" keeps every type that is not a slice shown.
    expect(f(null, { ...SIN_FILTROS, tipo: "Otros" })).toEqual(["c.xyz", "d.mp3"]);
    expect(f(null, { ...SIN_FILTROS, edad: "1 a 2 años" })).toEqual(["c.xyz"]);
    expect(f(null, { ...SIN_FILTROS, tamano: "Más de 1 GB" })).toEqual(["b.iso"]);
    // A folder sent to the Recycle Bin takes its files with it.
    expect(f(null, SIN_FILTROS, ["c:\\V\\"])).toEqual(["c.xyz", "d.mp3"]);
  });
});

describe("search box and jumps", () => {
  it.each([
    ["factura", true],
    ["*.iso", false],
    ["factura *.iso", false],
    ["> 1 gb", false],
    ["fotos>2", true],
    ["a*.b", true],
  ])("%s searches folders too: %s", (texto, si) => expect(buscar_carpetas_tambien(texto)).toBe(si));

  const raices = [nodo("C:\\", 100, 0), nodo("D:\\Fotos", 50, 1)];
  it("descends from the containing root one level at a time", async () => {
    const arbol: Record<number, NodoVista[]> = {
      0: [nodo("C:\\Users", 80, 2), nodo("C:\\Windows", 20, 3)],
      2: [nodo("C:\\Users\\Ana", 70, 4)],
    };
    const hijos = vi.fn(async (id: number) => arbol[id] ?? []);
    const c = await camino_hasta("c:\\users\\ANA\\", raices, hijos);
    expect(c?.map((n) => n.ruta)).toEqual(["C:\\", "C:\\Users", "C:\\Users\\Ana"]);
    expect(hijos.mock.calls.map((x) => x[0])).toEqual([0, 2]);
  });

  it("gives up when no root holds it, a level fails or the target is gone", async () => {
    expect(await camino_hasta("E:\\x", raices, async () => [])).toBeNull();
    expect(await camino_hasta("D:\\Fotos2", raices, async () => [])).toBeNull();
    expect(await camino_hasta("C:\\Users", raices, async () => Promise.reject(new Error("x")))).toBeNull();
    expect(await camino_hasta("C:\\Users", raices, async () => [nodo("C:\\Windows", 1, 9)])).toBeNull();
  });

  it("descends at most 128 levels", async () => {
    const hondo = "C:\\" + Array.from({ length: 200 }, (_, i) => `n${i}`).join("\\");
    let llamadas = 0;
    const hijos = async (id: number) => {
      llamadas++;
      const ruta = "C:\\" + Array.from({ length: id + 1 }, (_, i) => `n${i}`).join("\\");
      return [nodo(ruta, 1, id + 1)];
    };
    expect(await camino_hasta(hondo, raices, hijos)).toBeNull();
    expect(llamadas).toBe(128);
  });

  it.each([
    [10, 10, 3, 1000, 800, 10, 10],
    [950, 10, 3, 1000, 800, 740, 10],
    [10, 790, 6, 1000, 800, 10, 800 - (6 * 36 + 16)],
    [5, 5, 30, 200, 300, 0, 0],
  ])("a menu at (%i, %i) with %i rows in %i×%i opens at (%i, %i)", (x, y, filas, w, h, ex, ey) => {
    expect(posicion_menu(x, y, filas, w, h)).toEqual({ x: ex, y: ey });
  });
});
