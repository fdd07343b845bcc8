// The daily check for newer signed rule files on the product's site. The
// backend checks each signature before it stores a file, and again each time
// it loads one; this side only fetches, bounds and hands over.
import { DIRECCION_WEB } from "../config";
import { in_shell } from "../cliente/puente";
import { instalar_reglas_web } from "../cliente/comandos";
import { sin_aviso } from "../marco/fallos";
import { recuerdos } from "../marco/recuerdos";

export const CLAVE_REVISADAS = "quorvane_reglas_web_revisadas";
export const INTERVALO_REVISION = 86_400_000;
export const PRIMERA_VUELTA = 30_000;
export const CADA_VUELTA = 3_600_000;
const MAX_DOCUMENTO = 4_000_000;
const MAX_FIRMA = 200;
const LIMITE_BAJADA = 15_000;

// The base address is a setting of the build.
export const BASE_REGLAS_WEB = `${DIRECCION_WEB}/reglas/`;
const ARCHIVOS: readonly [string, string][] = [
  ["reglas", "reglas.json"],
  ["carpetas", "carpetas.json"],
];

export interface OpcionesReglasWeb {
  base?: string;
  bajar?: typeof fetch;
  instalar?: (tipo: string, contenido: string, firma: string) => Promise<string>;
  ahora?: () => number;
  almacen?: Pick<Storage, "getItem" | "setItem">;
  dentro?: () => boolean;
}

export async function fetch_web_text(direccion: string, bajar: typeof fetch = fetch): Promise<string | null> {
  const c = new AbortController();
  const limite = setTimeout(() => c.abort(), LIMITE_BAJADA);
  try {
    const r = await bajar(direccion, { cache: "no-store", signal: c.signal });
    if (!r.ok) return null;
    const texto = await r.text();
    return texto.length > MAX_DOCUMENTO ? null : texto;
  } catch {
    return null;
  } finally {
    clearTimeout(limite);
  }
}

// Outside the shell nothing is installed: the answer is "igual" at once.
export const install_web_rule_file = (tipo: string, contenido: string, firma: string): Promise<string> =>
  in_shell ? instalar_reglas_web(tipo, contenido, firma) : Promise.resolve("igual");

let en_marcha = false;

function revisada(almacen: OpcionesReglasWeb["almacen"]): number {
  try {
    const v = Number(almacen?.getItem(CLAVE_REVISADAS) ?? 0);
    return Number.isFinite(v) ? v : 0;
  } catch {
    return 0;
  }
}

export async function update_web_rule_files(ocupado: () => boolean, o: OpcionesReglasWeb = {}): Promise<void> {
  const ahora = o.ahora ?? Date.now;
  const almacen = o.almacen ?? recuerdos;
  const dentro = o.dentro ? o.dentro() : in_shell;
  if (!dentro || en_marcha || ocupado()) return;
  if (ahora() - revisada(almacen) < INTERVALO_REVISION) return;
  en_marcha = true;
  let reintentar = false;
  try {
    const base = o.base ?? BASE_REGLAS_WEB;
    const instalar = o.instalar ?? install_web_rule_file;
    for (const [tipo, nombre] of ARCHIVOS) {
      if (ocupado()) {
        reintentar = true;
        break;
      }
      const direccion = base + nombre;
      const [contenido, firma] = await Promise.all([fetch_web_text(direccion, o.bajar), fetch_web_text(direccion + ".sig", o.bajar)]);
      if (contenido === null || firma === null || firma.length > MAX_FIRMA) continue;
      try {
        if ((await instalar(tipo, contenido, firma.trim())) === "ocupado") reintentar = true;
      } catch {
        // a refused file only waits for the next day's check
      }
    }
  } finally {
    en_marcha = false;
    if (!reintentar) {
      try {
        almacen?.setItem(CLAVE_REVISADAS, String(ahora()));
      } catch {
        // a full or refused storage only means another check within the hour
      }
    }
  }
}

// First run 30 s after the main view starts, then every hour; gives back the stop.
export function schedule_web_rule_updates(ocupado: () => boolean, o: OpcionesReglasWeb = {}): () => void {
  // A failed check is tried again at the next one; nothing was changed.
  const correr = () => void update_web_rule_files(ocupado, o).catch(sin_aviso);
  let cada: ReturnType<typeof setInterval> | undefined;
  const primero = setTimeout(() => {
    correr();
    cada = setInterval(correr, CADA_VUELTA);
  }, PRIMERA_VUELTA);
  return () => {
    clearTimeout(primero);
    if (cada !== undefined) clearInterval(cada);
  };
}
