// The data-loss risk report and the folders Google Drive backs up, as the
// backend answers them.
export interface RiskFolder {
  ruta: string;
  nombre: string;
  raiz: string;
  bytes: number;
  local: number;
  copia: "nube" | "otro_disco" | "ninguna";
  donde: string | null;
  nuevo: number;
}

export interface RiskReport {
  carpetas: RiskFolder[];
  analizados: string[];
}

export interface ClassTotal {
  clase: string;
  bytes: number;
  archivos: number;
}

export interface BackedUpSubfolder {
  nombre: string;
  ruta: string;
  bytes: number;
  archivos: number;
  clases: ClassTotal[];
  modificado: number;
  hijos: BackedUpSubfolder[];
}

export interface BackedUpFolder {
  ruta: string;
  existe: boolean;
  bytes: number;
  archivos: number;
  clases: ClassTotal[];
  sub: BackedUpSubfolder[];
}
