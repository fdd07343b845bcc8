// Widgets every screen uses.
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { t } from "../textos/idioma";
import { format_number } from "../textos/formatos";
import { register_escape_close } from "./escape";

export function fraccion_estimada(ms: number, esperado: number, hechos?: number, total?: number): number {
  const e = 1 - Math.exp(-ms / Math.max(500, esperado));
  if (total !== undefined && total > 0) return Math.min(0.97, ((hechos ?? 0) + Math.min(0.9, e)) / (total + 0.2));
  return Math.min(0.95, e);
}

export function EstimatedProgressBar(props: {
  etiqueta: string;
  hechos?: number;
  total?: number;
  esperado?: number;
  detalle?: ReactNode;
}) {
  const { etiqueta, hechos, total, esperado = 4000, detalle } = props;
  const [desde] = useState(() => performance.now());
  const [ahora, setAhora] = useState(desde);
  useEffect(() => {
    let id = 0;
    const paso = () => {
      setAhora(performance.now());
      id = requestAnimationFrame(paso);
    };
    id = requestAnimationFrame(paso);
    return () => cancelAnimationFrame(id);
  }, []);
  const ms = ahora - desde;
  if (ms < 300) return null;
  const f = fraccion_estimada(ms, esperado, hechos, total);
  const cifra =
    total !== undefined && total > 0
      ? t("{hechos} de {total}", { hechos: format_number(hechos ?? 0), total: format_number(total) })
      : `${Math.round(f * 100)} %`;
  return (
    <div className="barra-estimada">
      <div className="barra-estimada-texto">
        <span>{etiqueta}</span> <span className="cifra">{cifra}</span>
      </div>
      <div role="progressbar" aria-label={etiqueta} aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(f * 100)} className="barra">
        <div className="barra-llena" style={{ width: `${f * 100}%` }} />
      </div>
      {detalle && <div className="ayuda">{detalle}</div>}
    </div>
  );
}

export type Direccion = "asc" | "desc";
type Valor = string | number | null | undefined;

const colador = () => new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

export function ordenar<T>(items: readonly T[], valor: (x: T) => Valor, dir: Direccion): T[] {
  const c = colador();
  const signo = dir === "asc" ? 1 : -1;
  return [...items].sort((a, b) => {
    const va = valor(a);
    const vb = valor(b);
    const faltaA = va === null || va === undefined || va === "";
    const faltaB = vb === null || vb === undefined || vb === "";
    if (faltaA || faltaB) return faltaA === faltaB ? 0 : faltaA ? 1 : -1;
    if (typeof va === "number" && typeof vb === "number") return (va - vb) * signo;
    return c.compare(String(va), String(vb)) * signo;
  });
}

export function sortable_list<T, C extends string>(
  items: readonly T[],
  valor: (x: T, columna: C) => Valor,
  inicial: C,
  direccion: Direccion,
  columnas_texto: readonly C[],
) {
  const [orden, setOrden] = useState<{ columna: C; dir: Direccion }>({ columna: inicial, dir: direccion });
  const lista = useMemo(() => ordenar(items, (x) => valor(x, orden.columna), orden.dir), [items, orden, valor]);
  const elegir = (columna: C) =>
    setOrden((o) =>
      o.columna === columna
        ? { columna, dir: o.dir === "asc" ? "desc" : "asc" }
        : { columna, dir: columnas_texto.includes(columna) ? "asc" : "desc" },
    );
  return { lista, orden, elegir };
}

// The sort state for the column head (th) that holds a SortHeader.
function aria_sort<C extends string>(columna: C, orden: { columna: C; dir: Direccion }) {
  return orden.columna !== columna ? "none" : orden.dir === "asc" ? "ascending" : "descending";
}

function SortHeader<C extends string>(props: {
  columna: C;
  etiqueta: string;
  orden: { columna: C; dir: Direccion };
  elegir: (c: C) => void;
  titulo?: string;
}) {
  const activa = props.orden.columna === props.columna;
  const marca = !activa ? "↕" : props.orden.dir === "asc" ? "▲" : "▼";
  return (
    <button
      type="button"
      className="encabezado"
      title={props.titulo ?? t("Ordenar")}
      data-orden={activa ? props.orden.dir : "ninguno"}
      onClick={(e) => {
        e.stopPropagation();
        props.elegir(props.columna);
      }}
    >
      {props.etiqueta} <span aria-hidden="true">{marca}</span>
    </button>
  );
}

// A column head (th) that sorts its table, with the sort state on the cell.
export function SortableColumnHead<C extends string>(props: {
  columna: C;
  etiqueta: string;
  orden: { columna: C; dir: Direccion };
  elegir: (c: C) => void;
  titulo?: string;
}) {
  return (
    <th scope="col" aria-sort={aria_sort(props.columna, props.orden)}>
      <SortHeader {...props} />
    </th>
  );
}

export function MagnitudeBar(props: { texto: ReactNode; proporcion: number; posicion: number; tono?: string; titulo?: string }) {
  const p = Number.isFinite(props.proporcion) ? Math.min(1, Math.max(0, props.proporcion)) : 0;
  return (
    <div className="magnitud" title={props.titulo}>
      <div
        className={`magnitud-barra tono-${props.tono ?? "acento"}`}
        style={{ width: `${p * 100}%`, animationDelay: `${Math.min(props.posicion, 30) * 28}ms` }}
      />
      <span className="magnitud-texto cifra">{props.texto}</span>
    </div>
  );
}

// The active filter as a removable chip: its label, the rows it leaves, "×".
// A click or Escape removes it; Escape goes through the dialogs' stack, so an
// open dialog takes the key first.
export function RemovableFilterChip(props: { etiqueta: string; cantidad: number; quitar: () => void }) {
  const quitar = useRef(props.quitar);
  quitar.current = props.quitar;
  useEffect(() => register_escape_close(quitar, null), []);
  return (
    <button type="button" className="chip filtro on" title={t("Quitar el filtro (Esc)")} onClick={() => quitar.current()}>
      {props.etiqueta} <span className="cifra">({format_number(props.cantidad)})</span> <span aria-hidden="true">×</span>
    </button>
  );
}
