// The view stack: the screens left behind, oldest first, at most 30.
export const PROFUNDIDAD = 30;

export function empujar(pila: readonly string[], actual: string, nueva: string): string[] {
  if (nueva === actual) return [...pila];
  const p = [...pila, actual];
  return p.length > PROFUNDIDAD ? p.slice(p.length - PROFUNDIDAD) : p;
}
