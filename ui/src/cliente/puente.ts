// The shell's script interface. The web shell serves the page with its
// per-run token in ?t=; with a token the page calls commands over
// POST /ipc/<name> and follows events on one Server-Sent Events stream.
// Without one the page is outside the shell and the preview answers.
export interface InterfazShell {
  invoke(nombre: string, args: object): Promise<unknown>;
  listen(evento: string, manejador: (carga: unknown) => void): Promise<() => void>;
  version(): Promise<string>;
}

declare global {
  interface Window {
    __QUORVANE__?: InterfazShell;
  }
}

declare const __QUORVANE_VERSION__: string;

export class ErrorOrden extends Error {
  // The backend refused without a text: the message is only the HTTP status.
  sin_texto = false;
}

function crear_interfaz(token: string): InterfazShell {
  let fuente: EventSource | null = null;
  let abierta: Promise<void> | null = null;
  const conectar = () => {
    if (!fuente) {
      fuente = new EventSource(`/eventos?t=${encodeURIComponent(token)}`);
      const f = fuente;
      abierta = new Promise<void>((listo) => {
        f.addEventListener("open", () => listo(), { once: true });
        // A stream that cannot open still lets the call go on.
        f.addEventListener("error", () => listo(), { once: true });
      });
    }
    return abierta!;
  };
  return {
    async invoke(nombre, args) {
      let r: Response;
      try {
        r = await fetch(`/ipc/${encodeURIComponent(nombre)}`, {
          method: "POST",
          headers: { "Content-Type": "application/json", "X-Quorvane-Token": token },
          body: JSON.stringify(args),
        });
      } catch (e) {
        throw new ErrorOrden(e instanceof Error ? e.message : String(e));
      }
      const texto = await r.text();
      if (!r.ok) {
        const e = new ErrorOrden(texto.trim() || `HTTP ${r.status}`);
        e.sin_texto = !texto.trim();
        throw e;
      }
      try {
        return texto === "" ? null : JSON.parse(texto);
      } catch {
        throw new ErrorOrden(`${nombre}: ${texto.slice(0, 200)}`);
      }
    },
    async listen(evento, manejador) {
      const abrir = conectar();
      const oyente = (ev: Event) => {
        const datos = (ev as MessageEvent).data;
        let carga: unknown = null;
        try {
          carga = datos === undefined || datos === "" ? null : JSON.parse(datos);
        } catch {
          console.warn("Quorvane: evento ilegible", evento);
          return;
        }
        manejador(carga);
      };
      fuente!.addEventListener(evento, oyente);
      await abrir;
      return () => fuente?.removeEventListener(evento, oyente);
    },
    async version() {
      return typeof __QUORVANE_VERSION__ === "string" ? __QUORVANE_VERSION__ : "desarrollo";
    },
  };
}

if (typeof window !== "undefined" && !window.__QUORVANE__) {
  const token = new URLSearchParams(window.location.search).get("t");
  if (token) window.__QUORVANE__ = crear_interfaz(token);
}

export let in_shell: boolean = typeof window !== "undefined" && !!window.__QUORVANE__;

// Tests put a stand-in shell in place (or none).
export function poner_shell(interfaz: InterfazShell | null): void {
  if (interfaz) window.__QUORVANE__ = interfaz;
  else delete window.__QUORVANE__;
  in_shell = !!interfaz;
}

export function invoke_command<T>(nombre: string, args: object = {}): Promise<T> {
  return window.__QUORVANE__!.invoke(nombre, args) as Promise<T>;
}

export function listen_event(evento: string, manejador: (carga: unknown) => void): Promise<() => void> {
  return window.__QUORVANE__!.listen(evento, manejador);
}

// A failure as the screens show it: its text without a leading "Error:".
export function texto_error(e: unknown): string {
  const t = e instanceof Error ? e.message : typeof e === "string" ? e : String(e);
  return t.replace(/^Error:\s*/, "");
}
