// The backup dialog's rules: which rows a disk offers, which start ticked,
// where the copy may go, and what the result says.
import type { Disco } from "../../cliente/tipos";
import type { PhysicalDisk } from "../../cliente/tipos_salud";

export interface UserFolder {
  clave: string;
  nombre: string;
  ruta: string;
  bytes: number;
  archivos: number;
  en_la_nube: number;
}

export interface BackupResult {
  copiados: number;
  bytes: number;
  fallidos: string[];
  omitidos_nube: number;
  carpeta: string;
  cancelado: boolean;
  sin_seguir: string[];
  sin_terminar: boolean; // the dated folder still says it is unfinished
}

// A dated folder of an earlier backup (`copias_seguridad`).
export interface SavedBackup {
  carpeta: string;
  unidad: string;
  sin_terminar: boolean;
  carpetas: string[]; // of an unfinished one, what it is a copy of
}

export interface BackupRow {
  clave: string;
  nombre: string; // a personal folder's name, or the drive's letter with ":" for a drive row
  ruta: string;
  tam: number;
  en_la_nube: number;
  disco: boolean;
}

const primera = (s: string) => s.charAt(0).toUpperCase();

export const disk_letters = (d: Pick<PhysicalDisk, "particiones">): Set<string> =>
  new Set(d.particiones.map((p) => primera(p.letra)).filter((l) => l !== ""));

export const lies_on = (ruta: string, letras: ReadonlySet<string>) => ruta !== "" && letras.has(primera(ruta));

export function backup_rows(carpetas: readonly UserFolder[], unidades: readonly Disco[], letras: ReadonlySet<string>): BackupRow[] {
  const propias: BackupRow[] = carpetas
    .filter((c) => lies_on(c.ruta, letras))
    .map((c) => ({ clave: c.clave, nombre: c.nombre, ruta: c.ruta, tam: c.bytes, en_la_nube: c.en_la_nube, disco: false }));
  const discos: BackupRow[] = unidades
    .filter((u) => lies_on(u.letra, letras) && !u.es_sistema && u.clase !== "nube")
    .map((u) => {
      const l = primera(u.letra);
      return { clave: `disco-${l}`, nombre: `${l}:`, ruta: `${l}:\\`, tam: Math.max(0, u.total - u.libre), en_la_nube: 0, disco: true };
    });
  return [...propias, ...discos];
}

// Drive rows start unticked when a personal folder lies on the disk.
export function initial_ticks(filas: readonly BackupRow[]): Set<string> {
  const hay_propias = filas.some((f) => !f.disco);
  return new Set(filas.filter((f) => !(hay_propias && f.disco)).map((f) => f.clave));
}

export const amount_to_copy = (filas: readonly BackupRow[], marcadas: ReadonlySet<string>) =>
  filas.reduce((s, f) => s + (marcadas.has(f.clave) ? f.tam : 0), 0);

export interface DestinationChoice {
  letra: string;
  etiqueta: string;
  libre: number;
  cabe: boolean;
}

export function destination_choices(unidades: readonly Disco[], letras: ReadonlySet<string>, cantidad: number): DestinationChoice[] {
  return unidades
    .filter((u) => u.clase !== "nube" && !lies_on(u.letra, letras))
    .map((u) => ({ letra: primera(u.letra), etiqueta: u.etiqueta, libre: u.libre, cabe: u.libre >= cantidad }))
    .sort((a, b) => b.libre - a.libre);
}

// The user's choice while it still fits, else the first with 5 % to spare.
export function chosen_destination(opciones: readonly DestinationChoice[], elegida: string | null, cantidad: number): string | null {
  const suya = opciones.find((o) => o.letra === elegida);
  if (suya && suya.libre >= cantidad) return suya.letra;
  return opciones.find((o) => o.libre > 1.05 * cantidad)?.letra ?? null;
}

// The unfinished backups on the drives this copy may go to.
export const unfinished_on = (copias: readonly SavedBackup[], opciones: readonly DestinationChoice[]) =>
  copias.filter((c) => c.sin_terminar && opciones.some((o) => o.letra === primera(c.unidad)));

export const backup_date = (c: Pick<SavedBackup, "carpeta">) => c.carpeta.slice(c.carpeta.lastIndexOf("\\") + 1);

// Case ignored, a trailing "\" beyond the root dropped, as the backend compares them.
const same_path = (a: string, b: string) => {
  const f = (s: string) => (s.length > 3 ? s.replace(/\\+$/, "") : s).toLowerCase();
  return f(a) === f(b);
};

// The rows to tick to go on with an unfinished backup: every folder it is a
// copy of must be a row here; otherwise null (another run removes it).
export function resume_ticks(filas: readonly BackupRow[], copia: SavedBackup): Set<string> | null {
  const claves = new Set<string>();
  for (const c of copia.carpetas) {
    const f = filas.find((x) => same_path(x.ruta, c));
    if (!f) return null;
    claves.add(f.clave);
  }
  return claves.size > 0 ? claves : null;
}

export const bar_width = (bytes: number, total: number) => Math.max(0.03, total > 0 ? bytes / total : 0);

// The result closes the plan's step only when it ran to the end and holds
// everything: nothing failed, no link was left out, the folder is not marked unfinished.
export const copy_complete = (r: BackupResult) => !r.cancelado && r.fallidos.length === 0 && r.sin_seguir.length === 0 && !r.sin_terminar;

export const error_text = (e: unknown) => (e instanceof Error ? e.message : String(e)).replace(/^Error:\s*/, "");
