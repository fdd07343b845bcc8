// Dialogs: the Escape stack (only the newest dialog closes), focus returned
// to what opened it, and every sibling on the way from the newest modal up
// to the body made inert.
type Entrada = { cerrar: { current: () => void }; foco: Element | null };
const pila: Entrada[] = [];
let instalado = false;

function instalar() {
  if (instalado) return;
  instalado = true;
  window.addEventListener(
    "keydown",
    (ev) => {
      if (ev.key !== "Escape" || pila.length === 0) return;
      ev.stopImmediatePropagation();
      ev.preventDefault();
      pila[pila.length - 1].cerrar.current();
    },
    true,
  );
}

// `foco`: what had the focus when the dialog opened (by default, now).
export function register_escape_close(cerrar: { current: () => void }, foco: Element | null = document.activeElement): () => void {
  instalar();
  const e: Entrada = { cerrar, foco };
  pila.push(e);
  return () => {
    const i = pila.indexOf(e);
    if (i >= 0) pila.splice(i, 1);
    setTimeout(() => devolver_foco(e.foco), 0);
  };
}

function devolver_foco(antes: Element | null) {
  const ahora = document.activeElement;
  if (ahora && ahora !== document.body) return;
  if (!(antes instanceof HTMLElement) || !antes.isConnected) return;
  // The opener is still inert until the watcher's next frame: an inert
  // element takes no focus, so the marks are brought up to date first.
  aislar_modal();
  antes.focus({ preventScroll: true });
}

// Remembers the focus at the moment a dialog that never registers for
// Escape opens, and gives it back when it closes.
export function recordar_foco(antes: Element | null = document.activeElement): () => void {
  return () => setTimeout(() => devolver_foco(antes), 0);
}

const marcados = new Set<Element>();

const ENFOCABLES = 'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), summary, [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

function modal_abierto(): HTMLElement | undefined {
  const modales = [...document.querySelectorAll<HTMLElement>('[aria-modal="true"]')].filter(visible);
  return modales[modales.length - 1];
}

// Tab and Shift+Tab go round the newest dialog's controls and never leave it.
export function tab_en_modal(ev: KeyboardEvent): void {
  if (ev.key !== "Tab" || ev.altKey || ev.ctrlKey || ev.metaKey) return;
  const modal = modal_abierto();
  if (!modal) return;
  const lista = [...modal.querySelectorAll<HTMLElement>(ENFOCABLES)].filter((el) => visible(el) && !el.closest("[inert]"));
  const activo = document.activeElement;
  const dentro = activo instanceof HTMLElement && modal.contains(activo);
  if (!lista.length) {
    ev.preventDefault();
    modal.focus({ preventScroll: true });
    return;
  }
  const primero = lista[0];
  const ultimo = lista[lista.length - 1];
  if (!dentro || activo === modal) {
    ev.preventDefault();
    (ev.shiftKey ? ultimo : primero).focus();
  } else if (!ev.shiftKey && activo === ultimo) {
    ev.preventDefault();
    primero.focus();
  } else if (ev.shiftKey && activo === primero) {
    ev.preventDefault();
    ultimo.focus();
  }
}

// Laid out on screen; a document without layout (tests) counts what is not hidden.
function visible(el: HTMLElement): boolean {
  if (el.closest("[hidden]")) return false;
  const hay_diseno = document.documentElement.getClientRects().length > 0;
  return !hay_diseno || el.getClientRects().length > 0;
}

export function aislar_modal(): void {
  const ultimo = modal_abierto();
  const quiero = new Set<Element>();
  if (ultimo) {
    for (let el: HTMLElement | null = ultimo; el && el !== document.body; el = el.parentElement) {
      const padre: HTMLElement | null = el.parentElement;
      if (!padre) break;
      for (const h of Array.from(padre.children) as Element[]) {
        if (h !== el && h.tagName !== "SCRIPT") quiero.add(h);
      }
    }
  }
  for (const el of [...marcados]) {
    if (!quiero.has(el)) {
      el.removeAttribute("inert");
      marcados.delete(el);
    }
  }
  for (const el of quiero) {
    if (marcados.has(el) || el.hasAttribute("inert")) continue;
    el.setAttribute("inert", "");
    marcados.add(el);
  }
}

// Watches the body; one pass per animation frame at most.
export function vigilar_modales(): () => void {
  let pedido = 0;
  const pedir = () => {
    if (pedido) return;
    pedido = requestAnimationFrame(() => {
      pedido = 0;
      aislar_modal();
    });
  };
  const obs = new MutationObserver((cambios) => {
    // Our own inert marks are attribute changes we do not watch.
    if (cambios.length) pedir();
  });
  obs.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["aria-modal", "hidden"] });
  pedir();
  window.addEventListener("keydown", tab_en_modal, true);
  return () => {
    window.removeEventListener("keydown", tab_en_modal, true);
    obs.disconnect();
    if (pedido) cancelAnimationFrame(pedido);
    for (const el of marcados) el.removeAttribute("inert");
    marcados.clear();
  };
}

// A focus left on nothing (its button gone) goes to the screen's heading, or
// to the content column when the screen has none.
export function focus_heading_if_lost(contenido: HTMLElement | null): void {
  const a = document.activeElement;
  if (a && a !== document.body && a !== contenido && a.isConnected) return;
  const h = contenido?.querySelector<HTMLElement>("h1");
  if (!h) return contenido?.focus();
  if (!h.hasAttribute("tabindex")) h.setAttribute("tabindex", "-1");
  h.focus();
}
