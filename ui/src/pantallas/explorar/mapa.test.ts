import { describe, expect, it } from "vitest";
import { medidas_mapa, opacidad_caja, peor_proporcion, squarify, type Caja } from "./mapa";

const r = (c: Caja) => [c.x, c.y, c.w, c.h].map((v) => Math.round(v * 1000) / 1000);
const tam = (x: number) => x;

describe("squarified layout", () => {
  // Sizes -> rectangles, worked by hand from the row rule.
  it.each([
    [
      "6 6 4 3 2 2 1 in 6×4",
      [6, 6, 4, 3, 2, 2, 1],
      { x: 0, y: 0, w: 6, h: 4 },
      [
        [0, 0, 3, 2],
        [0, 2, 3, 2],
        [3, 0, 1.714, 2.333],
        [4.714, 0, 1.286, 2.333],
        [3, 2.333, 1.2, 1.667],
        [4.2, 2.333, 1.2, 1.667],
        [5.4, 2.333, 0.6, 1.667],
      ],
    ],
    ["one item fills the area", [5], { x: 10, y: 20, w: 300, h: 280 }, [[10, 20, 300, 280]]],
    [
      "a tall area starts with a row at the top",
      [1, 1],
      { x: 0, y: 0, w: 2, h: 4 },
      [
        [0, 0, 2, 2],
        [0, 2, 2, 2],
      ],
    ],
    [
      "equal squares in a wide area: one column, then the next",
      [1, 1, 1, 1],
      { x: 0, y: 0, w: 4, h: 1 },
      [
        [0, 0, 1, 1],
        [1, 0, 1, 1],
        [2, 0, 1, 1],
        [3, 0, 1, 1],
      ],
    ],
  ])("%s", (_, sizes, area, esperado) => {
    expect(squarify(sizes, tam, area).map(r)).toEqual(esperado);
  });

  it("keeps the total area, stays inside, and scales areas to sizes", () => {
    let semilla = 7;
    const azar = () => ((semilla = (semilla * 16807) % 2147483647) / 2147483647);
    for (const n of [2, 13, 120, 10_000]) {
      const sizes = Array.from({ length: n }, () => Math.floor(azar() ** 3 * 1e12) + 1).sort((a, b) => b - a);
      const area = { x: 0, y: 0, w: 900, h: 378 };
      const cajas = squarify(sizes, tam, area);
      expect(cajas).toHaveLength(n);
      const suma = cajas.reduce((s, c) => s + c.w * c.h, 0);
      expect(suma).toBeCloseTo(900 * 378, 3);
      const total = sizes.reduce((s, x) => s + x, 0);
      for (const c of cajas) {
        expect(c.x).toBeGreaterThanOrEqual(-1e-6);
        expect(c.y).toBeGreaterThanOrEqual(-1e-6);
        expect(c.x + c.w).toBeLessThanOrEqual(900 + 1e-6);
        expect(c.y + c.h).toBeLessThanOrEqual(378 + 1e-6);
        expect((c.w * c.h) / (900 * 378)).toBeCloseTo(c.item / total, 6);
      }
    }
  });

  it("each row stops where the next item would worsen its worst ratio", () => {
    // 6,6 in a side of 4: adding 4 takes the worst ratio from 1.5 to 4.
    expect(peor_proporcion([6, 6], 4)).toBeCloseTo(1.5);
    expect(peor_proporcion([6, 6, 4], 4)).toBeCloseTo(4);
    expect(peor_proporcion([6], 4)).toBeCloseTo(16 / 6);
  });

  it("gives no box to zero sizes and nothing for an empty area", () => {
    expect(squarify([3, 0, 1], tam, { x: 0, y: 0, w: 4, h: 1 }).map((c) => c.item)).toEqual([3, 1]);
    expect(squarify([3, 1], tam, { x: 0, y: 0, w: 0, h: 10 })).toEqual([]);
    expect(squarify([0, 0], tam, { x: 0, y: 0, w: 10, h: 10 })).toEqual([]);
  });

  it.each([
    [0, 300, 280],
    [500, 500, 280],
    [800, 800, 336],
    [2000, 2000, 460],
  ])("a panel %i px wide gives a map of %i × %i", (panel, w, h) => {
    expect(medidas_mapa(panel)).toEqual({ w, h });
  });

  it("box strength runs from 0.28 to 1 with the square root of the share", () => {
    expect(opacidad_caja(100, 100)).toBeCloseTo(1);
    expect(opacidad_caja(25, 100)).toBeCloseTo(0.28 + 0.72 * 0.5);
    expect(opacidad_caja(0, 0)).toBeCloseTo(0.28);
  });
});
