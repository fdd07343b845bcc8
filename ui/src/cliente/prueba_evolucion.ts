// Preview answers of the Evolución screen's two commands, in the wire shape:
// a forecast per fixed drive of the preview document (one filling, one
// stable, one without enough data) and the growth rows of its tree.
import { preview_document } from "./prueba";
import type { Crecimiento, FillForecast, NodoVista } from "./tipos";

const DIA = 86_400;
const ESTADOS: { estado: FillForecast["estado"]; por_dia: number }[] = [
  { estado: "se_llena", por_dia: -1_200_000_000 },
  { estado: "estable", por_dia: -20_000_000 },
  { estado: "faltan_datos", por_dia: 0 },
  { estado: "se_vacia", por_dia: 400_000_000 },
];

export async function preview_forecasts(): Promise<FillForecast[]> {
  const d = await preview_document();
  const ahora = Math.floor(Date.now() / 1000);
  const fijos = d.inicio.discos.filter((x) => x.clase === "fijo" && x.total > 0);
  const r = fijos.map((x, i): FillForecast => {
    const { estado, por_dia } = ESTADOS[i % ESTADOS.length];
    const dias = estado === "faltan_datos" ? 2 : 80;
    const puntos: [number, number][] = [];
    for (let k = dias; k >= 0; k -= estado === "faltan_datos" ? 1 : 4) {
      const libre = x.libre - por_dia * k + Math.round(Math.sin(k) * 300_000_000);
      puntos.push([ahora - k * DIA, Math.max(0, Math.min(x.total, libre))]);
    }
    puntos[puntos.length - 1] = [ahora, x.libre];
    const se_llena_en = estado === "se_llena" ? x.libre / -por_dia : null;
    return {
      letra: x.letra,
      etiqueta: x.etiqueta,
      total: x.total,
      libre: x.libre,
      puntos,
      dias_datos: dias,
      desde: ahora - dias * DIA,
      por_dia: estado === "faltan_datos" ? 0 : por_dia,
      se_llena_en,
      estado,
    };
  });
  return r.sort((a, b) => (a.se_llena_en ?? Number.MAX_VALUE) - (b.se_llena_en ?? Number.MAX_VALUE) || (a.letra < b.letra ? -1 : a.letra > b.letra ? 1 : 0));
}

export async function preview_growth(id: number): Promise<Crecimiento> {
  const d = await preview_document();
  const nodos = Object.values(d.arbol ?? {}).flat() as NodoVista[];
  const cambios = nodos
    .slice(0, 40)
    .map((n, i) => {
      const ahora = Math.max(0, Number(n.tam ?? 0));
      const diferencia = ((i % 5) - 1) * 30 * 1024 * 1024 * (1 + (i % 3));
      const antes = Math.max(0, ahora - diferencia);
      return { ruta: n.ruta, antes, ahora, diferencia: ahora - antes };
    })
    .filter((c) => Math.abs(c.diferencia) >= 20 * 1024 * 1024)
    .sort((a, b) => Math.abs(b.diferencia) - Math.abs(a.diferencia));
  return { desde: cambios.length ? Math.floor(Date.now() / 1000) - 7 * DIA - (id % 7) : null, cambios };
}
