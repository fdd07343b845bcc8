// One place for the failures of calls made on the user's behalf: the frame
// shows them in its toast. A call whose failure nobody needs to hear about
// says so where it is made, with `sin_aviso` and the reason beside it.
import { texto_error } from "../cliente/puente";
import { t } from "../textos/idioma";

let mostrar: ((texto: string) => void) | null = null;

// The frame plugs its toast in for as long as it lives.
export function set_failure_toast(f: (texto: string) => void): () => void {
  mostrar = f;
  return () => {
    if (mostrar === f) mostrar = null;
  };
}

export function avisar_fallo(e: unknown): void {
  const texto = t("No se pudo: {error}", { error: texto_error(e) });
  if (mostrar) mostrar(texto);
  else console.warn("Quorvane:", texto);
}

export function sin_aviso(_e: unknown): void {}
