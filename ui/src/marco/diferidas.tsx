// Screens kept out of the first script: each is fetched the first time it is
// shown, or before that when the browser has nothing else to do. Once a
// screen's script is there it draws at once, without a waiting frame.
import { use, type ComponentType } from "react";

interface Cargador {
  pedir: () => Promise<unknown>;
  // Drops a failed request, so the next draw asks again.
  olvidar_fallo: () => void;
}
const cargadores: Cargador[] = [];

// `cargar` imports the screen's module and picks its component:
//   const PantallaX = diferida(() => import("./x/X").then((m) => m.PantallaX));
// The component takes the same props. A script that fails to arrive is an
// error for the nearest boundary (`Resguardo`), whose retry, like a change of
// screen, asks again: never by itself, so an unreachable program is not asked
// in a loop.
// `pedir` on the component asks for its script ahead of drawing it.
// `listo()` says whether the script is in, so drawing it suspends nothing.
export function diferida<P extends object>(cargar: () => Promise<ComponentType<P>>): ComponentType<P> & { pedir: () => Promise<unknown>; listo: () => boolean } {
  let pedido: Promise<ComponentType<P>> | null = null;
  let fallido = false;
  let llegado = false;
  const pedir = () => {
    if (pedido) return pedido;
    const p: Promise<ComponentType<P>> = cargar().then(
      (c) => {
        // Marked as React marks a settled promise, so `use` answers at once
        // even when the script came in before the screen was first drawn.
        Object.assign(p, { status: "fulfilled", value: c });
        llegado = true;
        return c;
      },
      (e) => {
        fallido = true;
        throw e;
      },
    );
    return (pedido = p);
  };
  cargadores.push({
    pedir,
    olvidar_fallo: () => {
      if (fallido) [pedido, fallido] = [null, false];
    },
  });
  function Diferida(props: P) {
    const C = use(pedir());
    return <C {...props} />;
  }
  return Object.assign(Diferida, { pedir, listo: () => llegado });
}

export function olvidar_fallos(): void {
  for (const c of cargadores) c.olvidar_fallo();
}

// Every deferred screen, fetched now (units that open screens through the frame).
export const precargar_todas = (): Promise<unknown> => Promise.all(cargadores.map((c) => c.pedir()));

// Nothing once the page is gone (a unit's environment torn down).
const en_reposo = (f: () => void) => {
  if (typeof window === "undefined") return;
  if (typeof window.requestIdleCallback === "function") window.requestIdleCallback(f, { timeout: 5000 });
  else window.setTimeout(f, 200);
};

// A part of a screen kept out of its script, fetched in the browser's next idle moment.
export function pedir_en_reposo(c: { pedir: () => Promise<unknown> }): void {
  en_reposo(() => void c.pedir().catch(() => undefined));
}

// Until then the idle fetches wait: a screen the user has just chosen is
// fetched, compiled and drawn without other screens' scripts in between.
let aplazada_hasta = 0;
export function aplazar_precarga(ms: number): void {
  aplazada_hasta = Math.max(aplazada_hasta, performance.now() + ms);
}

// Fetches every deferred screen, one per idle moment, after the first frame.
// A failure here is forgotten: the screen asks again when it is shown.
export function precargar_en_reposo(): void {
  const cola = cargadores.slice();
  const siguiente = () => {
    if (typeof window === "undefined") return;
    const espera = aplazada_hasta - performance.now();
    if (espera > 0) return void window.setTimeout(() => en_reposo(siguiente), espera);
    const c = cola.shift();
    if (!c) return;
    c.pedir()
      .catch(() => c.olvidar_fallo())
      .finally(() => en_reposo(siguiente));
  };
  en_reposo(siguiente);
}
