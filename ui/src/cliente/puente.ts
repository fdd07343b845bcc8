// The shell's script interface. The web shell opens the page with a one-time
// start code in ?t=; the page trades it once at POST /sesion for the session
// token, keeps the token in session storage (a reload finds it there) and
// drops the code from the address. With a token the page calls commands over
// POST /ipc/<name> and follows events on one Server-Sent Events stream.
// Without either the page is outside the shell and the preview answers.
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

const CLAVE_TOKEN = "quorvane.token";

function guardado(): string | null {
  try {
    return window.sessionStorage.getItem(CLAVE_TOKEN);
  } catch {
    return null;
  }
}

// The session token: the start code traded once, else the one kept from an
// earlier load of this window.
async function canjear(codigo: string): Promise<string> {
  const anterior = guardado();
  let r: Response;
  try {
    r = await fetch("/sesion", { method: "POST", headers: { "X-Quorvane-Codigo": codigo } });
  } catch (e) {
    if (anterior) return anterior;
    throw new ErrorOrden(e instanceof Error ? e.message : String(e));
  }
  if (!r.ok) {
    if (anterior) return anterior;
    throw new ErrorOrden((await r.text()) || `HTTP ${r.status}`);
  }
  const { token } = (await r.json()) as { token: string };
  try {
    window.sessionStorage.setItem(CLAVE_TOKEN, token);
  } catch {
    // Without storage a reload of this window cannot come back in.
  }
  return token;
}

function crear_interfaz(pedir_token: Promise<string>): InterfazShell {
  pedir_token.catch(() => {});
  let abierta: Promise<EventSource | null> | null = null;
  const conectar = () => {
    if (!abierta)
      abierta = pedir_token.then(
        (token) =>
          new Promise<EventSource | null>((listo) => {
            const f = new EventSource(`/eventos?t=${encodeURIComponent(token)}`);
            f.addEventListener("open", () => listo(f), { once: true });
            // A stream that cannot open still lets the call go on.
            f.addEventListener("error", () => listo(f), { once: true });
          }),
        () => null,
      );
    return abierta;
  };
  return {
    async invoke(nombre, args) {
      const token = await pedir_token;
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
      const f = await conectar();
      f?.addEventListener(evento, oyente);
      return () => f?.removeEventListener(evento, oyente);
    },
    async version() {
      return typeof __QUORVANE_VERSION__ === "string" ? __QUORVANE_VERSION__ : "desarrollo";
    },
  };
}

if (typeof window !== "undefined" && !window.__QUORVANE__) {
  const direccion = new URL(window.location.href);
  const codigo = direccion.searchParams.get("t");
  if (codigo) {
    // The code is spent by this load; a reload uses the kept token.
    direccion.searchParams.delete("t");
    window.history.replaceState(window.history.state, "", direccion.pathname + direccion.search + direccion.hash);
    window.__QUORVANE__ = crear_interfaz(canjear(codigo));
  } else {
    const token = guardado();
    if (token) window.__QUORVANE__ = crear_interfaz(Promise.resolve(token));
  }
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
