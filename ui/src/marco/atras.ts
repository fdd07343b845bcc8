// Back navigation: a stack of handlers, newest asked first, and the page's
// back triggers (Backspace outside text fields, Alt+Left, the mouse's back
// button), installed once at the first registration.
type Manejador = { actual: () => boolean };
const manejadores: Manejador[] = [];
let instalado = false;

function hay_modal_visible(): boolean {
  for (const el of document.querySelectorAll<HTMLElement>('[aria-modal="true"]')) {
    if (!el.closest("[hidden]")) return true;
  }
  return false;
}

export function go_back(): void {
  if (hay_modal_visible()) return;
  for (let i = manejadores.length - 1; i >= 0; i--) {
    if (manejadores[i].actual()) return;
  }
}

function es_campo(el: EventTarget | null): boolean {
  if (!(el instanceof HTMLElement)) return false;
  if (el.isContentEditable) return true;
  if (el instanceof HTMLTextAreaElement) return true;
  if (el instanceof HTMLInputElement) {
    return !["checkbox", "radio", "button", "submit", "reset", "range", "color", "file", "image"].includes(el.type);
  }
  return false;
}

function instalar() {
  if (instalado) return;
  instalado = true;
  window.addEventListener("keydown", (ev) => {
    const atras = (ev.key === "Backspace" && !es_campo(ev.target)) || (ev.altKey && ev.key === "ArrowLeft");
    if (!atras) return;
    ev.preventDefault();
    go_back();
  });
  window.addEventListener("mouseup", (ev) => {
    if (ev.button !== 3) return;
    ev.preventDefault();
    go_back();
  });
}

// Returns the function that removes the handler; `ref` always holds the
// component's latest function.
export function register_back_handler(ref: { current: () => boolean }, base = false): () => void {
  instalar();
  const m: Manejador = { actual: () => ref.current() };
  if (base) manejadores.unshift(m);
  else manejadores.push(m);
  return () => {
    const i = manejadores.indexOf(m);
    if (i >= 0) manejadores.splice(i, 1);
  };
}
