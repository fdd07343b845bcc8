// A drive record for tests: a fixed NTFS SSD of 100 bytes, half free, unless
// the test says otherwise.
import type { Disco } from "./cliente/tipos";

export const disco_prueba = (letra: string, extra: Partial<Disco> = {}): Disco => ({
  letra,
  raiz: `${letra}\\`,
  etiqueta: "",
  sistema_archivos: "NTFS",
  total: 100,
  libre: 50,
  es_sistema: false,
  clase: "fijo",
  medio: "SSD",
  ...extra,
});
