// The new-disk move's answers and events, as the program sends them.
import type { Accion } from "./tipos";

export interface MovableFolder {
  ruta: string;
  nombre: string;
  tipo: "usuario" | "carpeta" | string;
  bytes: number;
  archivos: number;
  en_la_nube: number;
  solo_copiar: boolean;
}

export interface NewDiskMoveOptions {
  carpetas: MovableFolder[];
  es_sistema: boolean;
  unidades: string[];
}

export interface NewDiskMoveStep {
  ruta: string;
  nombre: string;
  destino: string;
  estado: string;
  archivos: number;
  bytes: number;
  en_la_nube: number;
  fallidos: string[];
  cuantos_fallidos: number;
  sin_borrar: number;
  acceso: string;
  mensaje: string;
}

export interface NewDiskMoveResult {
  modo: string;
  carpeta: string;
  pasos: NewDiskMoveStep[];
  cancelado: boolean;
  pausado: boolean;
  accion: Accion | null;
}

// `avance-accion`, sent by every file action (the new-disk move among them)
export interface ActionProgress {
  hechos: number;
  total: number;
  bytes: number;
  bytes_total: number;
  actual: string;
  tipica: number;
  disco: string;
}

// `detalle-mover`
export interface MoveDetail {
  origen: string;
  destino: string;
  fase: "contando" | "copiando" | "borrando" | string;
  bytes_retomados: number;
  archivos_retomados: number;
}

// `detalle-mudanza`
export interface NewDiskMoveFolder {
  n: number;
  total: number;
  nombre: string;
  bytes_antes: number;
}
