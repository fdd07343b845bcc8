// The one speed test of the page, kept outside every view: closing a disk's
// detail or opening another disk finds the running test again.
import { useSyncExternalStore } from "react";
import * as C from "../../cliente/comandos";
import type { SpeedProgress, SpeedTestAnswer } from "../../cliente/tipos_salud";

export interface PruebaVelocidad {
  letra: string;
  midiendo: boolean;
  fase: SpeedProgress | null;
  resultado: SpeedTestAnswer | null;
  error: string;
  // Unix seconds at which the result or the failure arrived.
  fecha: number | null;
}

let actual: PruebaVelocidad | null = null;
const oyentes = new Set<() => void>();

function poner(v: PruebaVelocidad | null) {
  actual = v;
  oyentes.forEach((f) => f());
}

export const speedTestStore = {
  get: () => actual,
  subscribe(f: () => void) {
    oyentes.add(f);
    return () => void oyentes.delete(f);
  },
  vaciar: () => poner(null),
};

export const useSpeedTest = () => useSyncExternalStore(speedTestStore.subscribe, speedTestStore.get);

const texto_fallo = (e: unknown) => (e instanceof Error ? e.message : String(e));

export async function startSpeedTest(letra: string, mb: number, ahora = () => Math.floor(Date.now() / 1000)): Promise<void> {
  if (actual?.midiendo) return;
  poner({ letra, midiendo: true, fase: null, resultado: null, error: "", fecha: null });
  try {
    const r = await C.medir_velocidad(letra, mb, (p: SpeedProgress) => {
      if (actual?.midiendo && actual.letra === letra) poner({ ...actual, fase: p });
    });
    poner({ letra, midiendo: false, fase: null, resultado: r, error: "", fecha: ahora() });
  } catch (e) {
    poner({ letra, midiendo: false, fase: null, resultado: null, error: texto_fallo(e), fecha: ahora() });
  }
}
