// The tables merged in place from the area files, for tests and tools that
// need every language at once. The page never imports this file: it fetches
// one language's dictionary when that language is chosen (idioma.ts).
import { unir_areas, type Area, type Tabla } from "./unir";

export { comparar_puntos_de_codigo, IDIOMAS_CON_TABLA, unir_areas, type Tabla } from "./unir";

const areas = import.meta.glob<Area>("../../../src/idioma/textos/*.json", { eager: true, import: "default" });

export const tablas: Map<string, Tabla> = unir_areas(areas);
