// The Aplicaciones screen's rules, apart from drawing: what counts as
// measured and as old, the figures, the donut's names and slices, the
// per-store counts, relative times, sorting and the notes after a command.
import type { InstalledApp, InstalledGame } from "../../cliente/tipos";
import type { Porcion } from "../comunes/Graficos";
import { t } from "../../textos/idioma";
import { plural_text } from "../../textos/formatos";
import { ordenar, type Direccion } from "../../marco/widgets";

// Last used more than 182 days before the list arrived.
export const VIEJO = 15_724_800;
export const OTROS = "\u0000otros";
export const PORCIONES = 7;

export type Tienda = InstalledGame["tienda"];
export const TIENDAS: readonly Tienda[] = ["steam", "epic", "gog"];
// The label in the list, and the name in buttons, dialogs and notes.
export const ETIQUETA_TIENDA: Record<Tienda, string> = { steam: "Steam", epic: "Epic Games", gog: "GOG" };
export const NOMBRE_TIENDA: Record<Tienda, string> = { steam: "Steam", epic: "Epic Games", gog: "GOG Galaxy" };

// A list as it arrived, with the moment it arrived (Unix seconds).
export interface Recibida<T> {
  lista: T[];
  recibida: number;
}

export const medida = (a: { tam_conocido: boolean; bytes: number }) => a.tam_conocido && a.bytes > 0;
export const es_viejo = (uso: number | null, recibida: number) => uso !== null && recibida - uso > VIEJO;
export const programa_viejo = (a: InstalledApp, recibida: number) => !a.corre_solo && es_viejo(a.ultimo_uso, recibida);

export function figuras_programas(r: Recibida<InstalledApp>) {
  const medidas = r.lista.filter(medida);
  const viejas = r.lista.filter((a) => programa_viejo(a, r.recibida));
  return {
    total: r.lista.length,
    de_tienda: r.lista.filter((a) => a.de_tienda).length,
    ocupan: medidas.reduce((s, a) => s + a.bytes, 0),
    sin_medir: r.lista.length - medidas.length,
    viejas: viejas.length,
    bytes_viejas: viejas.reduce((s, a) => s + (a.tam_conocido ? a.bytes : 0), 0),
  };
}

// The donut's name of each measured program: a name already taken gets its
// version, and one still taken " (2)", " (3)"... after the plain name.
export function nombres_del_anillo(medidas: readonly InstalledApp[]): Map<string, string> {
  const tomados = new Set<string>();
  const r = new Map<string, string>();
  for (const a of medidas) {
    let n = a.nombre;
    if (tomados.has(n) && a.version) n = `${a.nombre} ${a.version}`;
    for (let k = 2; tomados.has(n); k++) n = `${a.nombre} (${k})`;
    tomados.add(n);
    r.set(a.id, n);
  }
  return r;
}

// The seven largest measured programs, then "Otros" summing the rest.
export function porciones_programas(lista: readonly InstalledApp[]): Porcion[] {
  const medidas = ordenar(lista.filter(medida), (a) => a.bytes, "desc");
  const nombres = nombres_del_anillo(medidas);
  const r: Porcion[] = medidas.slice(0, PORCIONES).map((a) => ({ clave: a.id, etiqueta: nombres.get(a.id) ?? a.nombre, bytes: a.bytes }));
  const resto = medidas.slice(PORCIONES).reduce((s, a) => s + a.bytes, 0);
  if (medidas.length > PORCIONES) r.push({ clave: OTROS, etiqueta: t("Otros"), bytes: resto });
  return r;
}

// The ids a chart's choice stands for ("Otros": every measured program
// outside the seven slices).
export function ids_de_porcion(lista: readonly InstalledApp[], clave: string): Set<string> {
  if (clave !== OTROS) return new Set([clave]);
  const medidas = ordenar(lista.filter(medida), (a) => a.bytes, "desc");
  return new Set(medidas.slice(PORCIONES).map((a) => a.id));
}

export const coincide = (texto: string, ...campos: string[]) => {
  const q = texto.trim().toLowerCase();
  return !q || campos.some((c) => c.toLowerCase().includes(q));
};

export type ColumnaPrograma = "nombre" | "tam" | "pct" | "instalada" | "uso";
export function valor_programa(a: InstalledApp, c: ColumnaPrograma): string | number | null {
  switch (c) {
    case "nombre":
      return a.nombre;
    case "tam":
    case "pct":
      return a.tam_conocido ? a.bytes : null;
    case "instalada":
      return a.instalada;
    case "uso":
      return a.corre_solo ? null : a.ultimo_uso;
  }
}

export type ColumnaJuego = "nombre" | "tam" | "pct" | "uso";
export function valor_juego(g: InstalledGame, c: ColumnaJuego, ahora: number): string | number | null {
  switch (c) {
    case "nombre":
      return g.nombre;
    case "tam":
    case "pct":
      return g.tam_conocido ? g.bytes : null;
    case "uso":
      return g.ultimo_uso === null ? null : ahora - g.ultimo_uso;
  }
}

// A click on a column head: the active one turns round; another starts
// ascending for the name, descending for the rest.
export function siguiente_orden<C extends string>(o: { columna: C; dir: Direccion }, columna: C): { columna: C; dir: Direccion } {
  if (o.columna === columna) return { columna, dir: o.dir === "asc" ? "desc" : "asc" };
  return { columna, dir: columna === "nombre" ? "asc" : "desc" };
}

// Stores with games, in store order, with their counts.
export function conteo_tiendas(juegos: readonly InstalledGame[]): [Tienda, number][] {
  return TIENDAS.map((s) => [s, juegos.filter((g) => g.tienda === s).length] as [Tienda, number]).filter(([, n]) => n > 0);
}

export function figuras_juegos(r: Recibida<InstalledGame>) {
  const conocidos = r.lista.filter((g) => g.tam_conocido);
  const viejos = r.lista.filter((g) => es_viejo(g.ultimo_uso, r.recibida));
  return {
    total: r.lista.length,
    tiendas: conteo_tiendas(r.lista),
    ocupan: conocidos.reduce((s, g) => s + g.bytes, 0),
    sin_medir: r.lista.length - conocidos.length,
    discos: new Set(r.lista.map((g) => g.disco).filter((d) => d !== "")).size,
    viejos: viejos.length,
    bytes_viejos: viejos.reduce((s, g) => s + (g.tam_conocido ? g.bytes : 0), 0),
  };
}

// "hoy", "hace 3 días", "hace 2 semanas"... from the days since the last use.
export function tiempo_relativo(uso: number, ahora: number): string {
  const d = Math.max(0, (ahora - uso) / 86_400);
  if (d < 1) return t("hoy");
  if (d < 14) return plural_text(Math.floor(d), "hace {n} día", "hace {n} días");
  if (d < 60) return plural_text(Math.round(d / 7), "hace {n} semana", "hace {n} semanas");
  if (d < 365) return plural_text(Math.round(d / 30.44), "hace {n} mes", "hace {n} meses");
  // From 365 to 365.25 days the rounding down would read "hace 0 años".
  return plural_text(Math.max(1, Math.floor(d / 365.25)), "hace {n} año", "hace {n} años");
}

// The status note after abrir_tienda answered.
export function nota_de_tienda(g: InstalledGame, accion: "ver" | "desinstalar", resultado: string): string {
  const valores = { tienda: NOMBRE_TIENDA[g.tienda], nombre: g.nombre };
  if (accion === "ver") return t("Se abrió {tienda}. Cuando termines de mover \"{nombre}\", haz clic en \"Actualizar lista\" para ver dónde quedó.", valores);
  if (resultado === "desinstalador")
    return t("Se abrió el desinstalador de \"{nombre}\". Sigue sus pasos y, cuando termine, haz clic en \"Actualizar lista\" para ver el espacio liberado.", valores);
  if (g.tienda === "steam")
    return t("Se abrió Steam para desinstalar \"{nombre}\". Confírmalo ahí y, cuando termine, haz clic en \"Actualizar lista\" para ver el espacio liberado.", valores);
  if (g.tienda === "epic")
    return t("Se abrió la biblioteca de Epic Games. Haz clic en los tres puntos de \"{nombre}\", elige \"Desinstalar\" y, cuando termine, haz clic en \"Actualizar lista\".", valores);
  return t("Se abrió GOG Galaxy en \"{nombre}\". Desinstálalo desde ahí y, cuando termine, haz clic en \"Actualizar lista\".", valores);
}

export function nota_de_programa(a: InstalledApp): string {
  return a.de_tienda
    ? t("Se abrió \"Aplicaciones instaladas\" en la configuración de Windows. Cuando desinstales \"{nombre}\", haz clic en \"Actualizar lista\".", { nombre: a.nombre })
    : t("Se abrió el desinstalador de \"{nombre}\". Sigue sus pasos y, cuando termine, haz clic en \"Actualizar lista\" para ver el espacio liberado.", { nombre: a.nombre });
}
