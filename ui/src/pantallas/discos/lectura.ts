// The Disks screen's read of the disk list and each disk's health, kept
// outside the screen and in the first script: a change of screen to Discos
// starts it while the screen's own script is still on its way, and the screen
// joins it, so its first drawing already holds what has come in.
import * as C from "../../cliente/comandos";
import type { DiskHealthResult, PhysicalDisk } from "../../cliente/tipos_salud";
import type { Respuestas } from "./logica";

// Page-wide: leaving the screen and coming back shows the same list. The
// generation only grows, so a test that forgets the cache still drops old answers.
export const cache: {
  lista: PhysicalDisk[] | null;
  respuestas: Respuestas;
  generacion: number;
  // A read under way, and the failure of the last one (until the next starts).
  leyendo: boolean;
  error: string | null;
} = { lista: null, respuestas: {}, generacion: 0, leyendo: false, error: null };

export type CambioLectura =
  | { tipo: "lista"; lista: PhysicalDisk[]; respuestas: Respuestas }
  | { tipo: "respuesta"; numero: number; r: DiskHealthResult | string; faltan: number }
  | { tipo: "fallo"; error: string };

const oyentes = new Set<(c: CambioLectura) => void>();
export function escuchar_lectura(f: (c: CambioLectura) => void): () => void {
  oyentes.add(f);
  return () => void oyentes.delete(f);
}
const avisar = (c: CambioLectura) => oyentes.forEach((f) => f(c));

export function forget_disk_cache_for_test() {
  cache.lista = null;
  cache.respuestas = {};
  cache.leyendo = false;
  cache.error = null;
  adelantada = false;
}

const texto_fallo = (e: unknown) => (e instanceof Error ? e.message : String(e)).replace(/^Error: /, "");

// The read under way (or the last one): a change of screen waits on it.
let en_curso: Promise<void> = Promise.resolve();

// A newer read drops what an older one brings in.
export function leer_discos(refrescar: boolean): Promise<void> {
  return (en_curso = leer(refrescar));
}

async function leer(refrescar: boolean): Promise<void> {
  const gen = ++cache.generacion;
  cache.leyendo = true;
  cache.error = null;
  let discos: PhysicalDisk[];
  try {
    discos = await C.discos_fisicos(refrescar);
  } catch (e) {
    if (gen !== cache.generacion) return;
    cache.leyendo = false;
    cache.error = texto_fallo(e);
    avisar({ tipo: "fallo", error: cache.error });
    return;
  }
  if (gen !== cache.generacion) return;
  if (refrescar) cache.respuestas = {};
  cache.lista = discos;
  if (discos.length === 0) cache.leyendo = false;
  avisar({ tipo: "lista", lista: discos, respuestas: cache.respuestas });
  let faltan = discos.length;
  await Promise.all(
    discos.map(async (d) => {
      let r: DiskHealthResult | string;
      try {
        r = await C.salud_disco(d.numero);
      } catch (e) {
        r = texto_fallo(e);
      }
      if (gen !== cache.generacion) return;
      cache.respuestas = { ...cache.respuestas, [d.numero]: r };
      faltan--;
      if (faltan === 0) cache.leyendo = false;
      avisar({ tipo: "respuesta", numero: d.numero, r, faltan });
    }),
  );
}

// The first read of the page, started once: by the change of screen or by the screen.
export function leer_si_falta(): void {
  if (cache.lista === null && !cache.leyendo) void leer_discos(false);
}

// The change of screen's read is the visit's: the screen shows its failure
// instead of asking again.
// Settles once the list and every answer are in (a failure too).
let adelantada = false;
export function adelantar_lectura(): Promise<void> {
  leer_si_falta();
  adelantada = true;
  return cache.leyendo ? en_curso : Promise.resolve();
}
export function tomar_adelantada(): boolean {
  const a = adelantada;
  adelantada = false;
  return a;
}
