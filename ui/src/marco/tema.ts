// The theme, kept as JSON text under quorvane.tema; tema.js applies it
// before the first paint with the same rule.
export type Tema = "claro" | "oscuro";
const CLAVE = "quorvane.tema";

export function leer_tema(): Tema {
  try {
    const texto = localStorage.getItem(CLAVE);
    return JSON.parse(texto || '"claro"') === "oscuro" ? "oscuro" : "claro";
  } catch {
    return "claro";
  }
}

export function poner_tema(tema: Tema): void {
  document.documentElement.setAttribute("data-tema", tema);
  try {
    localStorage.setItem(CLAVE, JSON.stringify(tema));
  } catch {
    // a refused write is ignored
  }
}
