// The speed line of a running operation, drawn from its progress samples.
import "./comunes.css";
export interface Muestra {
  ms: number;
  hechos: number;
  bytes: number;
}

export function GraficoVelocidad({ muestras }: { muestras: readonly Muestra[] }) {
  const puntos: number[] = [];
  for (let i = Math.max(1, muestras.length - 61); i < muestras.length; i++) {
    const dt = (muestras[i].ms - muestras[i - 1].ms) / 1000;
    const d = muestras[i].bytes - muestras[i - 1].bytes || muestras[i].hechos - muestras[i - 1].hechos;
    puntos.push(dt > 0 ? Math.max(0, d / dt) : 0);
  }
  const ult = puntos.slice(-60);
  const mayor = Math.max(1, ...ult);
  const w = 240;
  const h = 40;
  const camino = ult.map((v, i) => `${i === 0 ? "M" : "L"}${((i / Math.max(1, ult.length - 1)) * w).toFixed(1)},${(h - (v / mayor) * h).toFixed(1)}`).join(" ");
  return (
    <svg className="grafico-velocidad" viewBox={`0 0 ${w} ${h}`} width={w} height={h} aria-hidden="true">
      {camino && <path d={camino} fill="none" stroke="var(--acento)" strokeWidth="2" />}
    </svg>
  );
}
