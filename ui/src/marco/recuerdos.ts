// Small values the page keeps from one start to the next (the theme, the
// update banner's marks). The program listens on a new port at every start,
// so every start is a new origin with an empty local storage; a cookie
// belongs to the host whatever its port, so the next start finds it. Local
// storage is still written: it serves when cookies are refused.
const DIEZ_ANIOS = 10 * 365 * 24 * 3600;

function de_cookie(clave: string): string | null {
  let texto: string;
  try {
    texto = document.cookie;
  } catch {
    return null;
  }
  const nombre = encodeURIComponent(clave) + "=";
  for (const parte of texto.split(";")) {
    const p = parte.trim();
    if (!p.startsWith(nombre)) continue;
    try {
      return decodeURIComponent(p.slice(nombre.length));
    } catch {
      return null;
    }
  }
  return null;
}

export function leer_recuerdo(clave: string): string | null {
  const c = de_cookie(clave);
  if (c !== null) return c;
  try {
    return localStorage.getItem(clave);
  } catch {
    return null;
  }
}

export function guardar_recuerdo(clave: string, valor: string): void {
  try {
    document.cookie = `${encodeURIComponent(clave)}=${encodeURIComponent(valor)}; Max-Age=${DIEZ_ANIOS}; Path=/; SameSite=Strict`;
  } catch {
    // refused: local storage still holds it for this start
  }
  try {
    localStorage.setItem(clave, valor);
  } catch {
    // a refused write is ignored
  }
}

// The same, shaped as the Storage the daily rule check reads.
export const recuerdos = {
  getItem: leer_recuerdo,
  setItem: guardar_recuerdo,
};

// Tests start each case with nothing kept.
export function olvidar_recuerdos(): void {
  for (const parte of document.cookie.split(";")) {
    const nombre = parte.split("=")[0].trim();
    if (nombre) document.cookie = `${nombre}=; Max-Age=0; Path=/`;
  }
}
