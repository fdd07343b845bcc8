// The daily check for signed rule files on the product's site; the backend
// checks the signature when it installs them.
import { DIRECCION_WEB } from "../config";
import { in_shell } from "../cliente/puente";
import { instalar_reglas_web } from "../cliente/comandos";

const CLAVE = "quorvane_reglas_web_revisadas";
const DIA = 86_400_000;
let corriendo = false;

async function bajar(url: string): Promise<string | null> {
  const c = new AbortController();
  const limite = setTimeout(() => c.abort(), 15_000);
  try {
    const r = await fetch(url, { cache: "no-store", signal: c.signal });
    if (!r.ok) return null;
    const texto = await r.text();
    return texto.length > 4_000_000 ? null : texto;
  } catch {
    return null;
  } finally {
    clearTimeout(limite);
  }
}

export async function check_web_rules(analizando: () => boolean): Promise<void> {
  if (!in_shell || corriendo || analizando()) return;
  let ultima = 0;
  try {
    ultima = Number(localStorage.getItem(CLAVE) ?? 0) || 0;
  } catch {
    ultima = 0;
  }
  if (Date.now() - ultima < DIA) return;
  corriendo = true;
  let guardar = true;
  try {
    for (const [tipo, nombre] of [["reglas", "reglas.json"], ["carpetas", "carpetas.json"]]) {
      if (analizando()) {
        guardar = false;
        break;
      }
      const base = `${DIRECCION_WEB}/reglas/${nombre}`;
      const [contenido, firma] = await Promise.all([bajar(base), bajar(base + ".sig")]);
      if (contenido === null || firma === null || firma.length > 200) continue;
      try {
        const r = await instalar_reglas_web(tipo, contenido, firma.trim());
        if (r === "ocupado") guardar = false;
      } catch {
        // a refused file is skipped
      }
    }
    if (analizando()) guardar = false;
    if (guardar) {
      try {
        localStorage.setItem(CLAVE, String(Date.now()));
      } catch {
        // ignored
      }
    }
  } finally {
    corriendo = false;
  }
}
