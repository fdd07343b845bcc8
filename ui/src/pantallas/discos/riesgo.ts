// The risk card's rules: which physical disk holds a path, whether a copy
// counts (not when it sits on the same physical disk), the level and the
// sort key of each row, and the drives that were not analysed.
import type { RiskFolder } from "../../cliente/tipos_riesgo";

export interface RiskDisk {
  numero: number;
  modelo: string;
  letras: string[];
  estado: string; // bien, atencion, falla or empty
}

export type RiskLevel = "alto" | "medio" | "bajo";

export interface RiskRow {
  carpeta: RiskFolder;
  disco: RiskDisk | undefined;
  cuenta: boolean;
  nivel: RiskLevel;
}

const sin_separadores = (s: string) => s.toLowerCase().replace(/[\\/]+$/, "");
const con_barra = (s: string) => `${sin_separadores(s)}\\`;

// The disk whose drive letter begins the path, the longest letter winning;
// on equal length the first in the disks' order.
export function disk_of_path(ruta: string, discos: readonly RiskDisk[]): RiskDisk | undefined {
  const p = con_barra(ruta);
  let mejor: RiskDisk | undefined;
  let largo = -1;
  for (const d of discos)
    for (const l of d.letras) {
      if (!l) continue;
      const k = con_barra(l);
      if (p.startsWith(k) && k.length > largo) {
        mejor = d;
        largo = k.length;
      }
    }
  return mejor;
}

export function risk_rows(carpetas: readonly RiskFolder[], discos: readonly RiskDisk[]): RiskRow[] {
  return carpetas.map((carpeta) => {
    const disco = disk_of_path(carpeta.ruta, discos);
    let cuenta = carpeta.copia === "nube";
    if (carpeta.copia === "otro_disco") {
      const otro = carpeta.donde === null ? undefined : disk_of_path(carpeta.donde, discos);
      cuenta = !disco || !otro || disco.numero !== otro.numero;
    }
    const nivel: RiskLevel = cuenta ? "bajo" : disco && (disco.estado === "falla" || disco.estado === "atencion") ? "alto" : "medio";
    return { carpeta, disco, cuenta, nivel };
  });
}

const PESO: Record<RiskLevel, number> = { alto: 3, medio: 2, bajo: 1 };
export type RiskColumn = "carpeta" | "disco" | "tam" | "copia" | "riesgo";

export function risk_sort_value(f: RiskRow, c: RiskColumn): string | number | null {
  switch (c) {
    case "carpeta":
      return f.carpeta.nombre;
    case "disco":
      return f.disco?.modelo ?? "";
    case "tam":
      return f.carpeta.local;
    case "copia":
      return f.cuenta ? 1 : 0;
    case "riesgo":
      return PESO[f.nivel] * 1e15 + f.carpeta.local;
  }
}

// Letters of the disks that none of the analysed roots stands for.
export function drives_not_analysed(discos: readonly RiskDisk[], analizados: readonly string[]): string[] {
  const hechos = new Set(analizados.map(sin_separadores));
  const r: string[] = [];
  for (const d of discos)
    for (const l of d.letras) {
      if (!l || l.startsWith("/boot")) continue;
      if (!hechos.has(sin_separadores(l)) && !r.includes(l)) r.push(l);
    }
  return r;
}
