// The context menu of a folder or a file, at the pointer.
import { useEffect, useRef } from "react";
import { t } from "../../textos/idioma";
import { useEscapeClose } from "../../marco/contexto";
import { posicion_menu } from "./logica";

export interface Entrada {
  texto: string;
  hacer: () => void;
  peligro?: boolean;
  // Why it cannot be done here: the entry stays, greyed, with this line under it.
  apagada?: string;
}

export function MenuContexto({ x, y, entradas, cerrar }: { x: number; y: number; entradas: Entrada[]; cerrar: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const cierre = useRef(cerrar);
  cierre.current = cerrar;
  useEscapeClose(cerrar);
  useEffect(() => {
    ref.current?.querySelector<HTMLElement>("[role=menuitem]")?.focus();
    const fuera = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) cierre.current();
    };
    document.addEventListener("mousedown", fuera, true);
    return () => document.removeEventListener("mousedown", fuera, true);
  }, []);
  // A greyed entry carries its reason under it: room for three rows more.
  const p = posicion_menu(x, y, entradas.length + 3 * entradas.filter((e) => e.apagada).length, window.innerWidth, window.innerHeight);
  const mover = (e: React.KeyboardEvent) => {
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    e.preventDefault();
    const items = [...(ref.current?.querySelectorAll<HTMLElement>("[role=menuitem]") ?? [])];
    const i = items.indexOf(document.activeElement as HTMLElement);
    items[(i + (e.key === "ArrowDown" ? 1 : items.length - 1)) % items.length]?.focus();
  };
  return (
    <div ref={ref} className="menu-contexto" role="menu" aria-label={t("Más opciones")} style={{ left: p.x, top: p.y }} onKeyDown={mover}>
      {entradas.map((e) =>
        e.apagada ? (
          <button key={e.texto} type="button" role="menuitem" className="apagada" aria-disabled="true" title={e.apagada}>
            {e.texto}
            <small>{e.apagada}</small>
          </button>
        ) : (
          <button
            key={e.texto}
            type="button"
            role="menuitem"
            className={e.peligro ? "peligro" : undefined}
            onClick={() => {
              cerrar();
              e.hacer();
            }}
          >
            {e.texto}
          </button>
        ),
      )}
    </div>
  );
}

// The "⋯" button that opens a row's menu under itself.
export function BotonMas({ abrir }: { abrir: (x: number, y: number) => void }) {
  return (
    <button
      type="button"
      className="boton fantasma chico"
      aria-label={t("Más opciones")}
      title={t("Más opciones")}
      onClick={(e) => {
        e.stopPropagation();
        const r = e.currentTarget.getBoundingClientRect();
        abrir(r.left, r.bottom);
      }}
    >
      ⋯
    </button>
  );
}
