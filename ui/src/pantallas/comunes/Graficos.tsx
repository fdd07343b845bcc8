// The ring and the bar rows that filter a list by clicking a share.
import { t } from "../../textos/idioma";
import { format_percent, format_size_text, plural_text } from "../../textos/formatos";
import "./comunes.css";

const COLORES = ["--s1", "--s2", "--s3", "--s4", "--s5", "--s6", "--s7", "--s8"];

export interface Porcion {
  clave: string;
  etiqueta: string;
  bytes: number;
  cantidad?: number;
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
          <button type="button" className={`barra-fila${props.elegida === b.clave ? " on" : ""}`} aria-pressed={props.elegida === undefined ? undefined : props.elegida === b.clave} onClick={() => props.elegir(b.clave)} title={b.etiqueta}>
            <span className="barra-nombre nombre-largo">{b.etiqueta}</span>
            <span className="barra-pista" aria-hidden="true">
              <span style={{ width: `${(b.bytes / mayor) * 100}%` }} />
            </span>
            <span className="cifra">
              {format_size_text(b.bytes)}
              {props.conteo && b.cantidad !== undefined ? ` · ${plural_text(b.cantidad, "{n} archivo", "{n} archivos")}` : ""}
            </span>
          </button>
        </li>
      ))}
    </ul>
  );
}
