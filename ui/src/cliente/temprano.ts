// The two answers the start screen needs, asked for while the page's script
// is still being evaluated (main.tsx imports this module first), so their
// round trips overlap the frame's first draw; the chosen language's
// dictionary is asked for as soon as the settings are in. The frame takes
// them once (`tomar_arranque_temprano`); a retry asks again.
import { inicio, obtener_ajustes } from "./comandos";
import { in_shell } from "./puente";
import { cargar_idioma } from "../textos/idioma";

interface Temprano {
  inicio: Promise<unknown>;
  ajustes: Promise<unknown>;
}

const quieto = <T,>(p: Promise<T>) => {
  // The frame reports a failure when it takes the promise; until then none is unhandled.
  p.catch(() => undefined);
  return p;
};

let pedidos: Temprano | null = in_shell
  ? {
      inicio: quieto(inicio()),
      ajustes: quieto(
        obtener_ajustes().then((a) => {
          if (a && typeof a === "object") void cargar_idioma((a as { idioma?: unknown }).idioma);
          return a;
        }),
      ),
    }
  : null;

export function tomar_arranque_temprano(): Temprano | null {
  const p = pedidos;
  pedidos = null;
  return p;
}
