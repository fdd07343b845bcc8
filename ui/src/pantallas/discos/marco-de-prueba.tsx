// A frame for the Disks screen's tests: operation windows are drawn after
// the screen, their states kept for the test to read.
import { useState, type ReactNode } from "react";
import { ContextoMarco, type ConstructorPanel, type EstadoOperacion, type Marco } from "../../marco/contexto";

export const estados_operacion: (EstadoOperacion | null)[] = [];

export function MarcoDePrueba({ children }: { children: ReactNode }) {
  const [paneles, setPaneles] = useState<{ id: number; nodo: ReactNode }[]>([]);
  const [m] = useState(() => {
    let siguiente = 1;
    return {
      open_background_operation(c: ConstructorPanel) {
        const id = siguiente++;
        const quitar = () => setPaneles((p) => p.filter((x) => x.id !== id));
        setPaneles((p) => [...p, { id, nodo: c(quitar, id) }]);
        return id;
      },
      publish_operation_state: (_id: number, e: EstadoOperacion | null) => void estados_operacion.push(e),
      ocultar_operacion: () => undefined,
      show_unfinished_operation: () => false,
      navigate_to: () => undefined,
      request_analysis: () => undefined,
      mostrar_aviso: () => undefined,
    } as unknown as Marco;
  });
  return (
    <ContextoMarco.Provider value={m}>
      {children}
      {paneles.map((p) => (
        <div key={p.id}>{p.nodo}</div>
      ))}
    </ContextoMarco.Provider>
  );
}
