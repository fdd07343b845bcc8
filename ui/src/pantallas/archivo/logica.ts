// What the Archivadas screen works out without drawing: the folder's name,
// the order of the rows and their drive groups, where a search hit lies now,
// and the put-back's bar.
import type { ArchivedFolderView, ArchiveSearchHit, AvanceAccion } from "../../cliente/tipos";

export type ColumnaArchivo = "nombre" | "fecha" | "bytes";
export type Direccion = "asc" | "desc";

// The last component of `origen` ("" for a drive root such as "D:\").
export function folder_name(origen: string): string {
  const r = origen.replace(/[\\/]+$/, "");
  const i = Math.max(r.lastIndexOf("\\"), r.lastIndexOf("/"));
  return i < 0 ? "" : r.slice(i + 1);
}

const colador = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

// One order for the whole screen; equal rows keep the listing's order.
export function sort_rows(filas: readonly ArchivedFolderView[], columna: ColumnaArchivo, dir: Direccion): ArchivedFolderView[] {
  const signo = dir === "asc" ? 1 : -1;
  const comparar = (a: ArchivedFolderView, b: ArchivedFolderView) => {
    if (columna === "nombre") return colador.compare(folder_name(a.origen), folder_name(b.origen));
    return a[columna] - b[columna];
  };
  return filas
    .map((f, i) => ({ f, i }))
    .sort((x, y) => comparar(x.f, y.f) * signo || x.i - y.i)
    .map((x) => x.f);
}

// The next order after a click on `columna`: the active one reverses, another
// starts descending, except the folder's name, which starts ascending.
export function next_order(actual: { columna: ColumnaArchivo; dir: Direccion }, columna: ColumnaArchivo) {
  if (actual.columna === columna) return { columna, dir: actual.dir === "asc" ? ("desc" as const) : ("asc" as const) };
  return { columna, dir: columna === "nombre" ? ("asc" as const) : ("desc" as const) };
}

export interface GrupoDisco {
  disco: string;
  conectado: boolean;
  filas: ArchivedFolderView[];
}

// Groups by `disco` in the order of their first row, those with a connected
// row first.
export function drive_groups(filas: readonly ArchivedFolderView[]): GrupoDisco[] {
  const grupos: GrupoDisco[] = [];
  for (const f of filas) {
    let g = grupos.find((x) => x.disco === f.disco);
    if (!g) {
      g = { disco: f.disco, conectado: false, filas: [] };
      grupos.push(g);
    }
    g.filas.push(f);
    g.conectado = g.conectado || f.conectado;
  }
  return [...grupos.filter((g) => g.conectado), ...grupos.filter((g) => !g.conectado)];
}

// The folder that held the hit before archiving: its `ruta` up to its last backslash.
export function hit_folder(ruta: string): string {
  const i = ruta.lastIndexOf("\\");
  return i < 0 ? ruta : ruta.slice(0, i);
}

// The folder "Abrir la carpeta" of a hit opens: the archive itself for a
// folder hit, else the folder that holds the file inside the archive now.
// Nothing without a located row.
export function hit_open_path(hit: ArchiveSearchHit, filas: readonly ArchivedFolderView[]): string | null {
  const fila = filas.find((f) => f.id === hit.id);
  if (!fila || !fila.ruta_actual) return null;
  const resto = hit.ruta.slice(hit.carpeta.length);
  if (resto === "") return fila.ruta_actual;
  // A drive root's `carpeta` ("D:\") leaves the rest without its separator.
  const unido = fila.ruta_actual.replace(/[\\/]+$/, "") + "\\" + resto.replace(/^[\\/]+/, "");
  return hit_folder(unido);
}

// The bar's share of the last report, never below 3 %.
export function progress_share(avance: AvanceAccion | null): number {
  const f = avance && avance.bytes_total > 0 ? avance.bytes / avance.bytes_total : 0;
  return Math.min(1, Math.max(0.03, Number.isFinite(f) ? f : 0));
}

export const largest_bytes = (filas: readonly ArchivedFolderView[]) => filas.reduce((m, f) => Math.max(m, f.bytes), 1);

// A command's error text without a leading "Error: ".
export function error_text(e: unknown): string {
  const t = e instanceof Error ? e.message : String(e);
  return t.replace(/^Error: /, "");
}
