import { describe, expect, it } from "vitest";
import type { InstalledGame } from "../../cliente/tipos";
import { ordenar } from "../../marco/widgets";
import {
  OTROS,
  conteo_tiendas,
  figuras_juegos,
  figuras_programas,
  ids_de_porcion,
  nombres_del_anillo,
  nota_de_tienda,
  porciones_programas,
  siguiente_orden,
  tiempo_relativo,
  valor_juego,
  valor_programa,
} from "./logica";
import { app, juego } from "./prueba-aplicaciones";

const DIA = 86_400;
const AHORA = 1_800_000_000;
describe("programs' figures", () => {
  it("a known size of 0 bytes counts as not reported; corre_solo never counts as unused", () => {
    const lista = [
      app({ id: "a", bytes: 100, ultimo_uso: AHORA - 200 * DIA }),
      app({ id: "b", bytes: 0, tam_conocido: true }),
      app({ id: "c", bytes: 50, corre_solo: true, ultimo_uso: AHORA - 400 * DIA }),
      app({ id: "d", bytes: 7, de_tienda: true, ultimo_uso: AHORA - 182 * DIA }),  // exactly 182 days: not old
      app({ id: "e", ultimo_uso: AHORA - 183 * DIA }),
    ];
    expect(figuras_programas({ lista, recibida: AHORA })).toEqual({ total: 5, de_tienda: 1, ocupan: 157, sin_medir: 2, viejas: 2, bytes_viejas: 100 });
    // The 0-byte one stays out of the donut.
    expect(porciones_programas(lista).map((p) => p.clave)).toEqual(["a", "c", "d"]);
  });

  it("old is judged from when the list arrived, not from now", () => {
    const lista = [app({ id: "a", bytes: 1, ultimo_uso: AHORA - 100 * DIA })];
    expect(figuras_programas({ lista, recibida: AHORA }).viejas).toBe(0);
    expect(figuras_programas({ lista, recibida: AHORA + 100 * DIA }).viejas).toBe(1);
  });
});

describe("donut", () => {
  it("names: the plain name, then with its version, then (2)", () => {
    const l = [app({ id: "1", nombre: "Edit", version: "1", bytes: 3 }), app({ id: "2", nombre: "Edit", version: "2", bytes: 2 }), app({ id: "3", nombre: "Edit", bytes: 1 })];
    expect([...nombres_del_anillo(l).values()]).toEqual(["Edit", "Edit 2", "Edit (2)"]);
    const iguales = [app({ id: "1", nombre: "A", version: "1", bytes: 3 }), app({ id: "2", nombre: "A", version: "1", bytes: 2 }), app({ id: "3", nombre: "A", bytes: 1 })];
    expect([...nombres_del_anillo(iguales).values()]).toEqual(["A", "A 1", "A (2)"]);
  });

  it("nine programs give seven slices and Otros, which stands for the two smallest", () => {
    const l = Array.from({ length: 9 }, (_, i) => app({ id: `p${i}`, nombre: `P${i}`, bytes: (9 - i) * 10 }));
    const p = porciones_programas(l);
    expect(p.map((x) => x.clave)).toEqual(["p0", "p1", "p2", "p3", "p4", "p5", "p6", OTROS]);
    expect(p[7]).toMatchObject({ etiqueta: "Otros", bytes: 20 + 10 });
    expect([...ids_de_porcion(l, OTROS)]).toEqual(["p7", "p8"]);
    expect([...ids_de_porcion(l, "p3")]).toEqual(["p3"]);
    expect(porciones_programas(l.slice(0, 7)).map((x) => x.clave)).not.toContain(OTROS);
  });
});

describe("sorting", () => {
  it("absent values last in both directions; corre_solo has no last use", () => {
    const l = [app({ id: "a", ultimo_uso: 10 }), app({ id: "b" }), app({ id: "c", ultimo_uso: 5, corre_solo: true }), app({ id: "d", ultimo_uso: 20 })];
    for (const [dir, esperado] of [["asc", ["a", "d", "b", "c"]], ["desc", ["d", "a", "b", "c"]]] as const)
      expect(ordenar(l, (x) => valor_programa(x, "uso"), dir).map((x) => x.id)).toEqual(esperado);
    const t = [app({ id: "s", bytes: 0, tam_conocido: false }), app({ id: "g", bytes: 9 }), app({ id: "z", bytes: 0, tam_conocido: true })];
    expect(ordenar(t, (x) => valor_programa(x, "tam"), "desc").map((x) => x.id)).toEqual(["g", "z", "s"]);
    expect(ordenar(t, (x) => valor_programa(x, "tam"), "asc").map((x) => x.id)).toEqual(["z", "g", "s"]);
  });

  it("names by the locale, numbers by value, case and accents ignored", () => {
    const l = ["Zeta", "árbol", "Juego 10", "juego 9", "Beta"].map((n) => app({ id: n, nombre: n }));
    expect(ordenar(l, (x) => valor_programa(x, "nombre"), "asc").map((x) => x.nombre)).toEqual(["árbol", "Beta", "juego 9", "Juego 10", "Zeta"]);
  });

  it("a new column starts ascending for the name, descending for the others; the active one turns", () => {
    expect(siguiente_orden({ columna: "tam", dir: "desc" }, "nombre")).toEqual({ columna: "nombre", dir: "asc" });
    expect(siguiente_orden({ columna: "nombre", dir: "asc" }, "uso")).toEqual({ columna: "uso", dir: "desc" });
    expect(siguiente_orden({ columna: "uso", dir: "desc" }, "uso")).toEqual({ columna: "uso", dir: "asc" });
  });

  it("games' last use sorts by the seconds since: ascending puts the latest played first", () => {
    const l = [juego({ id_tienda: "a", ultimo_uso: AHORA - 10 }), juego({ id_tienda: "b" }), juego({ id_tienda: "c", ultimo_uso: AHORA - 5 })];
    expect(ordenar(l, (g) => valor_juego(g, "uso", AHORA), "asc").map((g) => g.id_tienda)).toEqual(["c", "a", "b"]);
    expect(ordenar(l, (g) => valor_juego(g, "uso", AHORA), "desc").map((g) => g.id_tienda)).toEqual(["a", "c", "b"]);
  });
});

describe("relative time", () => {
  it.each([
    [0.5, "hoy"],
    [1, "hace 1 día"],
    [13.9, "hace 13 días"],
    [14, "hace 2 semanas"],
    [59, "hace 8 semanas"],
    [60, "hace 2 meses"],
    [364, "hace 12 meses"],
    [365, "hace 1 año"],
    [800, "hace 2 años"],
    [-3, "hoy"],  // a last use in the future is never below 0 days
  ])("%s days: %s", (dias, texto) => {
    expect(tiempo_relativo(AHORA - dias * DIA, AHORA)).toBe(texto);
  });
});

describe("games' figures and notes", () => {
  it("per-store counts in store order; unmeasured, drives and old games", () => {
    const l = [
      juego({ tienda: "gog", id_tienda: "1", bytes: 5 }),
      juego({ tienda: "steam", id_tienda: "2", bytes: 7, disco: "D:", ultimo_uso: AHORA - 300 * DIA }),
      juego({ tienda: "steam", id_tienda: "3", disco: "E:" }),
    ];
    expect(conteo_tiendas(l)).toEqual([["steam", 2], ["gog", 1]]);
    expect(figuras_juegos({ lista: l, recibida: AHORA })).toMatchObject({ total: 3, ocupan: 12, sin_medir: 1, discos: 2, viejos: 1, bytes_viejos: 7 });
    expect(conteo_tiendas([juego({ tienda: "epic" })])).toEqual([["epic", 1]]);
  });

  it("the note after the store opened, from the first row that applies", () => {
    const g = (tienda: InstalledGame["tienda"]) => juego({ tienda, nombre: "Juego" });
    expect(nota_de_tienda(g("epic"), "ver", "tienda")).toBe("Se abrió Epic Games. Cuando termines de mover \"Juego\", haz clic en \"Actualizar lista\" para ver dónde quedó.");
    expect(nota_de_tienda(g("gog"), "desinstalar", "desinstalador")).toMatch(/^Se abrió el desinstalador de "Juego"/);
    expect(nota_de_tienda(g("steam"), "desinstalar", "tienda")).toMatch(/^Se abrió Steam para desinstalar "Juego"/);
    expect(nota_de_tienda(g("epic"), "desinstalar", "tienda")).toMatch(/^Se abrió la biblioteca de Epic Games/);
    expect(nota_de_tienda(g("gog"), "desinstalar", "tienda")).toMatch(/^Se abrió GOG Galaxy en "Juego"/);
  });
});
