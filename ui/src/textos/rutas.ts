// Windows paths as the screens compare them: "\" separates, case is ignored.
export function trim_trailing_separators(ruta: string): string {
  const r = ruta.replace(/[\\/]+$/, "");
  if (r !== "") return r;
  return ruta.startsWith("/") ? "/" : "";
}

export function path_inside_folder(ruta: string, carpeta: string): boolean {
  const c = trim_trailing_separators(carpeta);
  if (c === "/") return false;
  const r = trim_trailing_separators(ruta);
  return (r.toLowerCase() + "\\").startsWith(c.toLowerCase() + "\\");
}

export function is_absolute_path(ruta: string): boolean {
  return /^[A-Za-z]:[\\/]/.test(ruta) || ruta.startsWith("\\\\");
}

export function drive_of_path<T extends { letra: string }>(ruta: string, discos: readonly T[]): T | undefined {
  const inicio = ruta.slice(0, 2).toUpperCase();
  return discos.find((d) => d.letra.toUpperCase() === inicio);
}

export const is_drive_root = (ruta: string): boolean => trim_trailing_separators(ruta).length <= 2;

export function path_base_name(ruta: string): string {
  const r = trim_trailing_separators(ruta);
  const base = r.slice(r.lastIndexOf("\\") + 1);
  return base === "" ? ruta : base;
}

export function path_parent(ruta: string): string {
  const i = ruta.lastIndexOf("\\");
  if (i < 0) return "";
  if (i === 0) return "\\";
  return ruta.slice(0, i);
}
