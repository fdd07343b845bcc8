// What the frame offers every screen.
import { createContext, useContext, useEffect, useRef, type ReactNode } from "react";
import { register_back_handler } from "./atras";
import { register_escape_close } from "./escape";
import type { Accion, Ajustes, Hallazgo } from "../cliente/tipos";

export type Vista =
  | "analizar"
  | "sugerencias"
  | "explorar"
  | "evolucion"
  | "aplicaciones"
  | "discos"
  | "comprar"
  | "archivo"
  | "historial"
  | "ajustes";

export interface EstadoOperacion {
  titulo: string;
  fraccion?: number;
  falta?: number;
  listo: boolean;
}

export type ConstructorPanel = (quitar: () => void, id: number) => ReactNode;

export interface Marco {
  navigate_to(clave: Vista): void;
  open_background_operation(panel: ConstructorPanel): number;
  show_unfinished_operation(): boolean;
  publish_operation_state(id: number, estado: EstadoOperacion | null): void;
  ocultar_operacion(id: number): void;
  request_analysis(raices?: string[] | null, completo?: boolean): void;
  report_action_result(
    entrada: Accion | null | undefined,
    fallidos: readonly string[],
    detenido: boolean,
    lote?: { elementos: number; bytes: number },
    aviso?: string | null,
  ): void;
  undo_entry(id: number): void;
  save_settings_change(parte: Partial<Ajustes>): Promise<Ajustes>;
  replace_finding(hallazgo: Hallazgo | null, id: string): void;
  refresh_drive_list(): void;
  mostrar_aviso(texto: string): void;
}

export const ContextoMarco = createContext<Marco | null>(null);

export function useMarco(): Marco {
  const m = useContext(ContextoMarco);
  if (!m) throw new Error("fuera del marco");
  return m;
}

// For the life of the component; always calls its latest function.
// The frame's own handler is the base: every screen's is asked before it.
export function useBackHandler(f: () => boolean, base = false): void {
  const ref = useRef(f);
  ref.current = f;
  useEffect(() => register_back_handler(ref, base), [base]);
}

// `abridor`: what had the focus when the dialog opened, taken while it was
// drawn the first time (an effect runs after the dialog took the focus).
export function useEscapeClose(cerrar: () => void, activo = true, abridor?: Element | null): void {
  const ref = useRef(cerrar);
  ref.current = cerrar;
  const foco = useRef(abridor);
  foco.current = abridor;
  useEffect(() => {
    if (!activo) return;
    // A dialog inside a hidden background panel does not take Escape.
    return foco.current === undefined ? register_escape_close(ref) : register_escape_close(ref, foco.current);
  }, [activo]);
}
