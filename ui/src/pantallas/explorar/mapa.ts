// Squarified treemap layout: rows along the shorter side of the free
// rectangle, each row grown while its worst aspect ratio does not get worse.
export interface Caja {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Colocada<T> extends Caja {
  item: T;
}

// max(side² × largest / sum², sum² / (side² × smallest))
function ratio(lado: number, suma: number, mayor: number, menor: number): number {
  const l2 = lado * lado;
  const s2 = suma * suma;
  return Math.max((l2 * mayor) / s2, s2 / (l2 * menor));
}

export function peor_proporcion(areas: readonly number[], lado: number): number {
  return ratio(lado, areas.reduce((s, a) => s + a, 0), Math.max(...areas), Math.min(...areas));
}

// `tam` gives each item's size; items with a size of 0 or less get no box.
// The caller passes them sorted largest first.
export function squarify<T>(items: readonly T[], tam: (x: T) => number, area: Caja): Colocada<T>[] {
  const vivos = items.filter((x) => tam(x) > 0);
  const total = vivos.reduce((s, x) => s + tam(x), 0);
  const salida: Colocada<T>[] = [];
  if (!vivos.length || area.w <= 0 || area.h <= 0 || !Number.isFinite(total)) return salida;
  const escala = (area.w * area.h) / total;
  const areas = vivos.map((x) => tam(x) * escala);
  let libre: Caja = { ...area };
  let i = 0;
  while (i < vivos.length) {
    const lado = Math.min(libre.w, libre.h);
    const fila = [areas[i]];
    let suma = areas[i];
    let mayor = areas[i];
    let menor = areas[i];
    let peor = ratio(lado, suma, mayor, menor);
    let j = i + 1;
    while (j < vivos.length) {
      const a = areas[j];
      const con = ratio(lado, suma + a, Math.max(mayor, a), Math.min(menor, a));
      if (con > peor) break;
      fila.push(a);
      suma += a;
      mayor = Math.max(mayor, a);
      menor = Math.min(menor, a);
      peor = con;
      j++;
    }
    const ultima = j === vivos.length;
    if (libre.w >= libre.h) {
      // A column at the left; the last row takes what is left exactly.
      const ancho = ultima ? libre.w : suma / libre.h;
      let y = libre.y;
      fila.forEach((a, k) => {
        const alto = k === fila.length - 1 ? libre.y + libre.h - y : a / ancho;
        salida.push({ item: vivos[i + k], x: libre.x, y, w: ancho, h: alto });
        y += alto;
      });
      libre = { x: libre.x + ancho, y: libre.y, w: libre.w - ancho, h: libre.h };
    } else {
      const alto = ultima ? libre.h : suma / libre.w;
      let x = libre.x;
      fila.forEach((a, k) => {
        const ancho = k === fila.length - 1 ? libre.x + libre.w - x : a / alto;
        salida.push({ item: vivos[i + k], x, y: libre.y, w: ancho, h: alto });
        x += ancho;
      });
      libre = { x: libre.x, y: libre.y + alto, w: libre.w, h: libre.h - alto };
    }
    i = j;
  }
  return salida;
}

// The panel's width (at least 300) by 42 % of it, kept within 280 … 460.
export function medidas_mapa(ancho_panel: number): { w: number; h: number } {
  const w = Math.max(300, Number.isFinite(ancho_panel) ? ancho_panel : 0);
  return { w, h: Math.min(460, Math.max(280, w * 0.42)) };
}

export const opacidad_caja = (tam: number, mayor: number): number => 0.28 + 0.72 * Math.sqrt(mayor > 0 ? tam / mayor : 0);
