// The ring and the bar rows that filter a list by clicking a share, and the
// line chart of values over time.
import { t } from "../../textos/idioma";
import { format_date, format_percent, format_size_text, plural_text } from "../../textos/formatos";
import "./comunes.css";

const COLORES = ["--s1", "--s2", "--s3", "--s4", "--s5", "--s6", "--s7", "--s8"];

export interface Porcion {
  clave: string;
  etiqueta: string;
  bytes: number;
  cantidad?: number;
  // A bar's title when it is not the label, and its share shown after the size.
  titulo?: string;
  parte?: number;
}

export function Anillo(props: { porciones: Porcion[]; elegida: string | null; elegir: (clave: string) => void; rotulo?: string }) {
  const total = props.porciones.reduce((s, p) => s + p.bytes, 0);
  const R = 52;
  const L = 2 * Math.PI * R;
  let desde = 0;
  return (
    <div className="anillo">
      <svg viewBox="0 0 140 140" width="140" height="140" aria-hidden="true">
        <circle cx="70" cy="70" r={R} fill="none" stroke="var(--alza-2)" strokeWidth="18" />
        {props.porciones.map((p, i) => {
          const f = total > 0 ? p.bytes / total : 0;
          const trazo = (
            <circle
              key={p.clave}
              cx="70"
              cy="70"
              r={R}
              fill="none"
              stroke={`var(${COLORES[i % COLORES.length]})`}
              strokeWidth={props.elegida === p.clave ? 22 : 18}
              strokeDasharray={`${f * L} ${L}`}
              strokeDashoffset={-desde * L}
              transform="rotate(-90 70 70)"
              onClick={() => props.elegir(p.clave)}
            />
          );
          desde += f;
          return trazo;
        })}
        <text x="70" y="68" textAnchor="middle" className="anillo-cifra">
          {format_size_text(total)}
        </text>
        <text x="70" y="86" textAnchor="middle" className="anillo-rotulo">
          {props.rotulo ?? t("en total")}
        </text>
      </svg>
      <ul className="leyenda">
        {props.porciones.map((p, i) => (
          <li key={p.clave}>
            <button type="button" className={`leyenda-boton${props.elegida === p.clave ? " on" : ""}`} aria-pressed={props.elegida === p.clave} onClick={() => props.elegir(p.clave)}>
              <span className="muestra" style={{ background: `var(${COLORES[i % COLORES.length]})` }} />
              <span>{p.etiqueta}</span>
              <span className="cifra ayuda">
                {format_size_text(p.bytes)} · {format_percent(total > 0 ? p.bytes / total : 0)}
              </span>
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}

export function Barras(props: { barras: Porcion[]; elegida?: string | null; elegir: (clave: string) => void; conteo?: boolean }) {
  const mayor = props.barras.reduce((m, b) => Math.max(m, b.bytes), 1);
  return (
    <ul className="barras">
      {props.barras.map((b) => (
        <li key={b.clave}>
          <button type="button" className={`barra-fila${props.elegida === b.clave ? " on" : ""}`} aria-pressed={props.elegida === undefined ? undefined : props.elegida === b.clave} onClick={() => props.elegir(b.clave)} title={b.titulo ?? b.etiqueta}>
            <span className="barra-nombre nombre-largo">{b.etiqueta}</span>
            <span className="barra-pista" aria-hidden="true">
              <span style={{ width: `${(b.bytes / mayor) * 100}%` }} />
            </span>
            <span className="cifra">
              {format_size_text(b.bytes)}
              {props.conteo && b.cantidad !== undefined ? ` · ${plural_text(b.cantidad, "{n} archivo", "{n} archivos")}` : ""}
              {b.parte !== undefined ? ` · ${format_percent(b.parte)}` : ""}
            </span>
          </button>
        </li>
      ))}
    </ul>
  );
}

export interface Serie {
  nombre: string;
  color: string; // a CSS variable, such as "--seguro"
  puntos: readonly (readonly [number, number])[]; // x = Unix seconds
}

const ANCHO = 1000;

// Named series over time. The drawing stretches to the width it is given
// (its strokes keep their width); the largest value and zero beside it, the
// first and last dates under it; a click picks the nearest x of any point.
export function Lineas(props: { series: readonly Serie[]; alto: number; elegido?: number | null; elegir?: (x: number) => void; rotulo: string }) {
  const { series, alto } = props;
  const todos = series.flatMap((s) => s.puntos);
  if (!todos.length) return null;
  const xs = todos.map((p) => p[0]);
  const x0 = Math.min(...xs);
  const x1 = Math.max(...xs);
  const y1 = Math.max(1, ...todos.map((p) => p[1]));
  const px = (x: number) => (x1 > x0 ? ((x - x0) / (x1 - x0)) * ANCHO : ANCHO / 2);
  const py = (y: number) => 4 + (alto - 8) * (1 - Math.max(0, y) / y1);
  const clic = (e: React.MouseEvent<SVGSVGElement>) => {
    if (!props.elegir) return;
    const caja = e.currentTarget.getBoundingClientRect();
    const x = ((e.clientX - caja.left) / Math.max(1, caja.width)) * ANCHO;
    let mejor = xs[0];
    for (const v of xs) if (Math.abs(px(v) - x) < Math.abs(px(mejor) - x)) mejor = v;
    props.elegir(mejor);
  };
  return (
    <figure className="lineas">
      <div className="lineas-cuerpo">
        <div className="lineas-y cifra" aria-hidden="true" style={{ height: alto }}>
          <span>{format_size_text(y1)}</span>
          <span>0</span>
        </div>
        <svg viewBox={`0 0 ${ANCHO} ${alto}`} height={alto} role="img" aria-label={props.rotulo} onClick={clic} className={props.elegir ? "elegible" : undefined} preserveAspectRatio="none">
          <line x1={0} x2={ANCHO} y1={py(0)} y2={py(0)} className="lineas-eje" vectorEffect="non-scaling-stroke" />
          <line x1={0} x2={ANCHO} y1={py(y1)} y2={py(y1)} className="lineas-guia" vectorEffect="non-scaling-stroke" />
          {props.elegido != null && props.elegido >= x0 && props.elegido <= x1 && (
            <line x1={px(props.elegido)} x2={px(props.elegido)} y1={0} y2={alto} className="lineas-elegida" vectorEffect="non-scaling-stroke" />
          )}
          {series.map((s) => (
            <polyline
              key={s.nombre}
              fill="none"
              style={{ stroke: `var(${s.color})` }}
              strokeWidth="2"
              strokeLinejoin="round"
              vectorEffect="non-scaling-stroke"
              points={s.puntos.map((p) => `${px(p[0])},${py(p[1])}`).join(" ")}
            />
          ))}
        </svg>
      </div>
      <div className="lineas-x cifra" aria-hidden="true">
        <span>{format_date(x0)}</span>
        {x1 > x0 && <span>{format_date(x1)}</span>}
      </div>
      {series.length > 1 && (
        <figcaption className="leyenda-lineas">
          {series.map((s) => (
            <span key={s.nombre}>
              <span className="muestra" style={{ background: `var(${s.color})` }} /> {s.nombre}
            </span>
          ))}
        </figcaption>
      )}
    </figure>
  );
}

// Columns over a row of labels (the months of a year), `alto` pixels high.
export function Columnas(props: { columnas: readonly Porcion[]; alto: number; color: string; rotulo: string }) {
  const mayor = props.columnas.reduce((m, c) => Math.max(m, c.bytes), 1);
  return (
    <ul className="columnas" aria-label={props.rotulo}>
      {props.columnas.map((c) => (
        <li key={c.clave} title={`${c.etiqueta}: ${format_size_text(c.bytes)}`}>
          <span className="columna-pista" style={{ height: props.alto }}>
            <span style={{ height: `${(c.bytes / mayor) * 100}%`, background: `var(${props.color})` }} />
          </span>
          <span className="columna-cifra cifra">{c.bytes > 0 ? format_size_text(c.bytes) : ""}</span>
          <span className="columna-nombre">{c.etiqueta}</span>
        </li>
      ))}
    </ul>
  );
}
