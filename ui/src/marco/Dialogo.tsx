import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import { useEscapeClose } from "./contexto";
import { recordar_foco } from "./escape";

interface Props {
  etiqueta: string;
  titulo?: ReactNode;
  // Decisions that cannot be dismissed: alertdialog, no Escape, no backdrop click.
  decision?: boolean;
  cerrar?: () => void;
  clase?: string;
  children: ReactNode;
}

// A modal dialog; the element marked data-principal gets the first focus.
export function Dialogo({ etiqueta, titulo, decision = false, cerrar, clase, children }: Props) {
  const panel = useRef<HTMLDivElement>(null);
  const id = useId();
  // Taken while drawing: by the effects, the dialog has the focus.
  const [abridor] = useState<Element | null>(() => document.activeElement);
  useEscapeClose(() => cerrar?.(), !decision && !!cerrar, abridor);
  useEffect(() => {
    const devolver = decision || !cerrar ? recordar_foco(abridor) : null;
    const p = panel.current;
    const principal = p?.querySelector<HTMLElement>("[data-principal]") ?? p;
    principal?.focus({ preventScroll: true });
    return () => devolver?.();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return (
    <div
      className="fondo-modal"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget && !decision) cerrar?.();
      }}
    >
      <div
        ref={panel}
        className={`modal${clase ? " " + clase : ""}`}
        role={decision ? "alertdialog" : "dialog"}
        aria-modal="true"
        aria-label={titulo ? undefined : etiqueta}
        aria-labelledby={titulo ? id : undefined}
        tabIndex={-1}
      >
        {titulo && <h2 id={id}>{titulo}</h2>}
        {children}
      </div>
    </div>
  );
}
