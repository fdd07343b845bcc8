// The theme, kept as JSON text under quorvane.tema (see recuerdos.ts for
// where); tema.js applies it before the first paint with the same rule.
import { guardar_recuerdo, leer_recuerdo } from "./recuerdos";

export type Tema = "claro" | "oscuro";
const CLAVE = "quorvane.tema";

export function leer_tema(): Tema {
  try {
    return JSON.parse(leer_recuerdo(CLAVE) || '"claro"') === "oscuro" ? "oscuro" : "claro";
  } catch {
    return "claro";
  }
}

export function poner_tema(tema: Tema): void {
  document.documentElement.setAttribute("data-tema", tema);
  guardar_recuerdo(CLAVE, JSON.stringify(tema));
}
