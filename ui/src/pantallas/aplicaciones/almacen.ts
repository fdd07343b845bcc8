// The lists of the Aplicaciones screen and its chosen tab, kept for the
// page's life outside every view: coming back shows them again without a
// request, and a list that arrives after the view was left is only stored.
import { useSyncExternalStore } from "react";
import * as C from "../../cliente/comandos";
import type { InstalledApp, InstalledGame } from "../../cliente/tipos";
import type { Recibida } from "./logica";

export type Pestana = "programas" | "juegos";
interface Estado {
  pestana: Pestana;
  programas: Recibida<InstalledApp> | null;
  juegos: Recibida<InstalledGame> | null;
  cargando: Record<Pestana, boolean>;
}

let estado: Estado = { pestana: "programas", programas: null, juegos: null, cargando: { programas: false, juegos: false } };
const oyentes = new Set<() => void>();
function poner(cambio: Partial<Estado>) {
  estado = { ...estado, ...cambio };
  oyentes.forEach((f) => f());
}

export const appsStore = {
  get: () => estado,
  subscribe(f: () => void) {
    oyentes.add(f);
    return () => void oyentes.delete(f);
  },
  elegir: (pestana: Pestana) => poner({ pestana }),
  vaciar: () => poner({ pestana: "programas", programas: null, juegos: null, cargando: { programas: false, juegos: false } }),
};

export const useApps = () => useSyncExternalStore(appsStore.subscribe, appsStore.get);

const ahora = () => Math.floor(Date.now() / 1000);

// A size the registry gave beyond all reason arrives saturated (2^64 − 1
// bytes): no real program is 8 EiB, so it is a size not known, not a figure
// that would dwarf every other.
const SATURADO = 2 ** 63;
const sin_tam_saturado = (a: InstalledApp): InstalledApp => (a.bytes >= SATURADO ? { ...a, bytes: 0, tam_conocido: false } : a);

// Asks for one list; the answer replaces the stored one. A failure is thrown
// to the caller, and the stored list stays.
export async function cargar(cual: Pestana): Promise<void> {
  if (estado.cargando[cual]) return;
  poner({ cargando: { ...estado.cargando, [cual]: true } });
  try {
    if (cual === "programas") {
      const lista = (await C.aplicaciones()).map(sin_tam_saturado);
      poner({ programas: { lista, recibida: ahora() } });
    } else {
      const lista = await C.juegos();
      poner({ juegos: { lista, recibida: ahora() } });
    }
  } finally {
    poner({ cargando: { ...estado.cargando, [cual]: false } });
  }
}
