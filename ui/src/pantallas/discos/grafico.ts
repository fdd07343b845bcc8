// The speed test's numbers: bar scales and the activity chart's geometry.
import type { ActivitySample } from "../../cliente/tipos_salud";

// A row's scale leaves room past the larger of the value and the typical one.
export function bar_scale(valor: number, tipica: number) {
  const r = Math.max(valor, tipica) * 1.08 || 1;
  return { r, ancho: valor / r, marca: tipica > 0 ? tipica / r : null };
}

export const ANCHO = 640;
export const ALTO = 150;

export function chart_geometry(m: readonly ActivitySample[]) {
  const disco = m.map((s) => s.disco_lectura_mb_s + s.disco_escritura_mb_s);
  const otros = m.map((s) => s.otros_mb_s);
  const tope = Math.max(1, ...disco, ...otros);
  const t0 = m.length ? m[0].t : 0;
  const lapso = Math.max(0.001, m.length ? m[m.length - 1].t - t0 : 0);
  const x = (t: number) => 44 + ((t - t0) / lapso) * 586;
  const y = (v: number) => 10 + 118 * (1 - v / tope);
  return {
    tope,
    lapso,
    disco: m.map((s, i) => [x(s.t), y(disco[i])] as [number, number]),
    otros: m.map((s, i) => [x(s.t), y(otros[i])] as [number, number]),
    y,
  };
}

const n = (v: number) => Math.round(v * 100) / 100;

// Monotone cubic through the points (Fritsch and Carlson); straight lines
// for fewer than three.
export function smooth_path(p: readonly [number, number][]): string {
  if (p.length === 0) return "";
  if (p.length < 3) return p.map(([x, y], i) => `${i ? "L" : "M"}${n(x)},${n(y)}`).join(" ");
  const k = p.length;
  const dx: number[] = [];
  const m: number[] = [];
  for (let i = 0; i < k - 1; i++) {
    dx.push(p[i + 1][0] - p[i][0]);
    m.push(dx[i] === 0 ? 0 : (p[i + 1][1] - p[i][1]) / dx[i]);
  }
  const tg: number[] = [m[0]];
  for (let i = 1; i < k - 1; i++) tg.push(m[i - 1] * m[i] <= 0 ? 0 : (m[i - 1] + m[i]) / 2);
  tg.push(m[k - 2]);
  for (let i = 0; i < k - 1; i++) {
    if (m[i] === 0) {
      tg[i] = 0;
      tg[i + 1] = 0;
      continue;
    }
    const a = tg[i] / m[i];
    const b = tg[i + 1] / m[i];
    const h = a * a + b * b;
    if (h > 9) {
      const s = 3 / Math.sqrt(h);
      tg[i] = s * a * m[i];
      tg[i + 1] = s * b * m[i];
    }
  }
  let d = `M${n(p[0][0])},${n(p[0][1])}`;
  for (let i = 0; i < k - 1; i++) {
    const h = dx[i] / 3;
    d += ` C${n(p[i][0] + h)},${n(p[i][1] + tg[i] * h)} ${n(p[i + 1][0] - h)},${n(p[i + 1][1] - tg[i + 1] * h)} ${n(p[i + 1][0])},${n(p[i + 1][1])}`;
  }
  return d;
}
