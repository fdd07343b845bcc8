import { t } from "../textos/idioma";
import { format_percent, format_duration } from "../textos/formatos";
import type { EstadoOperacion } from "./contexto";
import { useMarco } from "./contexto";

interface Op {
  id: number;
  oculta: boolean;
  estado: EstadoOperacion | null;
}

export function linea_chip(e: EstadoOperacion | null): string {
  if (e?.listo) return t("Terminó: haz clic para ver");
  const partes: string[] = [];
  if (e?.fraccion !== undefined) partes.push(format_percent(e.fraccion));
  if (e?.falta !== undefined) partes.push(t("faltan {t}", { t: format_duration(e.falta) }));
  return partes.length ? partes.join(" · ") : t("Trabajando…");
}

export function Chips({ operaciones, mostrar }: { operaciones: Op[]; mostrar: (id: number) => void }) {
  return (
    <div className="riel-operaciones" aria-live="polite">
      {operaciones
        .filter((o) => o.oculta)
        .map((o) => (
          <button
            type="button"
            key={o.id}
            className={`chip-operacion${o.estado?.listo ? " listo" : ""}`}
            title={t("Ver cómo va")}
            onClick={() => mostrar(o.id)}
          >
            <b>{o.estado?.titulo || t("Trabajando…")}</b>
            <small>{linea_chip(o.estado)}</small>
            {!o.estado?.listo && (
              <span className="chip-barra">
                <span style={{ width: `${Math.max(3, (o.estado?.fraccion ?? 0) * 100)}%` }} />
              </span>
            )}
          </button>
        ))}
    </div>
  );
}

// The button a panel places among its actions to hide itself.
export function SeguirEnSegundoPlano({ id }: { id: number }) {
  const m = useMarco();
  return (
    <button
      type="button"
      className="boton fantasma"
      title={t("Sigue trabajando; la vuelves a ver desde el chip del costado")}
      onClick={() => m.ocultar_operacion(id)}
    >
      {t("Seguir en segundo plano")}
    </button>
  );
}
