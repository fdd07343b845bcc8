// The screen that accompanies a running analysis, drawn from the latest
// `progreso` event. A new instance per analysis, so its histories start empty.
import { useEffect, useRef, useState } from "react";
import { cancelar, ver_resultados_ya } from "../../cliente/comandos";
import { t } from "../../textos/idioma";
import { format_clock, format_duration, format_integer, format_size_text } from "../../textos/formatos";
import {
  ESTIMACION_INICIAL,
  RIESGOS,
  RITMO_INICIAL,
  error_text,
  is_walking_phase,
  phase_name,
  phase_sentence,
  read_event,
  root_fraction,
  root_percent,
  status_line,
  update_estimate,
  update_phase_rate,
  type Estimacion,
  type Ritmo,
} from "./calculos";
import "./analizando.css";

// A shown number that moves to its new value with a cubic ease-out.
function useCifra(valor: number, ms: number): number {
  const [mostrado, setMostrado] = useState(valor);
  const desde = useRef(valor);
  const actual = useRef(valor);
  useEffect(() => {
    if (typeof requestAnimationFrame !== "function" || actual.current === valor || ms <= 0) {
      actual.current = valor;
      setMostrado(valor);
      return;
    }
    desde.current = actual.current;
    const inicio = performance.now();
    let pedido = 0;
    const paso = (ahora: number) => {
      const x = Math.min(1, (ahora - inicio) / ms);
      const v = desde.current + (valor - desde.current) * (1 - Math.pow(1 - x, 3));
      actual.current = v;
      setMostrado(v);
      if (x < 1) pedido = requestAnimationFrame(paso);
    };
    pedido = requestAnimationFrame(paso);
    return () => cancelAnimationFrame(pedido);
  }, [valor, ms]);
  return mostrado;
}

// `quieto`: the walk is over and the figure is final, shown as it is at
// once; an animation the page never ran (a hidden window runs no frames)
// would leave a smaller one beside "Ya se recorrió todo".
function Tamano({ bytes, quieto = false }: { bytes: number; quieto?: boolean }) {
  return <>{format_size_text(useCifra(bytes, quieto ? 0 : 700))}</>;
}
function Cuenta({ n, quieto = false }: { n: number; quieto?: boolean }) {
  return <>{format_integer(useCifra(n, quieto ? 0 : 300))}</>;
}

// `nombre` names the bar for screen readers: a progress bar needs one.
function Barra({ fraccion, nombre }: { fraccion: number | null; nombre: string }) {
  if (fraccion === null)
    return (
      <div className="barra barra-indeterminada" role="progressbar" aria-label={nombre}>
        <span />
      </div>
    );
  return (
    <div className="barra" role="progressbar" aria-label={nombre} aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.floor(fraccion * 100)}>
      <div className="barra-llena" style={{ width: `${Math.min(1, fraccion) * 100}%` }} />
    </div>
  );
}

export function PantallaAnalizando({ progreso }: { progreso: unknown }) {
  const e = read_event(progreso);
  const [deteniendo, setDeteniendo] = useState(false);
  const [ya, setYa] = useState(false);
  const [error, setError] = useState("");
  const estimacion = useRef<Estimacion>(ESTIMACION_INICIAL);
  const ritmo = useRef<Ritmo>(RITMO_INICIAL);
  const visto = useRef<unknown>(undefined);
  if (progreso && visto.current !== progreso) {
    visto.current = progreso;
    estimacion.current = update_estimate(estimacion.current, e);
    ritmo.current = update_phase_rate(ritmo.current, e);
  }

  const detener = () => {
    setDeteniendo(true);
    setError("");
    cancelar().catch((x) => {
      setDeteniendo(false);
      setError(error_text(x));
    });
  };
  const resultados_ya = () => {
    setYa(true);
    setError("");
    ver_resultados_ya().catch((x) => {
      setYa(false);
      setError(error_text(x));
    });
  };
  const encontrado = e.encontrado.reduce((s, x) => s + x.bytes, 0);
  const frase = phase_sentence(e, ritmo.current.ritmo);
  const recorrido = !is_walking_phase(e.fase);

  return (
    <section className="vista analizando">
      <header className="titular">
        <h1>
          {t("Analizando…")} <span className="reloj">{format_clock(e.segundos)}</span>
        </h1>
        <p>
          {status_line(e, estimacion.current.estimado)} {t("Puedes detenerlo cuando quieras y ver lo encontrado hasta ese momento.")}
        </p>
      </header>
      <div className="titular-acciones">
        {e.fase === "repetidos" && (
          <button
            type="button"
            className="boton primario"
            disabled={ya || deteniendo}
            title={t("Se muestran los archivos repetidos ya confirmados; lo que falta se compara en el próximo análisis, sin volver a leer lo ya comparado.")}
            onClick={resultados_ya}
          >
            {ya ? t("Preparando los resultados…") : t("Ver resultados ya")}
          </button>
        )}
        <button type="button" className="boton" disabled={deteniendo} onClick={detener}>
          {deteniendo ? t("Deteniendo…") : t("Detener y ver lo encontrado")}
        </button>
      </div>
      {error && (
        <p role="alert" className="alerta">
          {t("No se pudo: {error}", { error })}
        </p>
      )}
      <div className="kpis">
        <div className="kpi">
          <span>{t("Archivos")}</span>
          <b>
            <Cuenta n={e.archivos} quieto={recorrido} />
          </b>
        </div>
        <div className="kpi">
          <span>{t("Revisado")}</span>
          <b>
            <Tamano bytes={e.bytes} quieto={recorrido} />
          </b>
        </div>
        <div className="kpi">
          <span>{t("Carpetas")}</span>
          <b>
            <Cuenta n={e.carpetas} quieto={recorrido} />
          </b>
        </div>
        <div className="kpi destacado">
          <span>{t("Encontrado hasta ahora")}</span>
          <b>
            <Tamano bytes={encontrado} />
          </b>
        </div>
      </div>
      {e.fases.length > 0 && (
        <div className="tarjeta etapas" aria-live="polite">
          <ol>
            {e.fases.map((f, i) => {
              const hecha = i < e.fases.length - 1;
              return (
                <li key={i} className={hecha ? "hecha" : "en-curso"}>
                  <span className="marca" aria-hidden="true">{hecha ? "✓" : ""}</span>
                  <span>{phase_name(f.codigo)}</span>{" "}
                  <span className="tiempo">{hecha && f.segundos < 1 ? t("menos de 1 s") : format_duration(f.segundos)}</span>
                </li>
              );
            })}
          </ol>
          {frase && <p className="detalle-etapa">{frase}</p>}
          {e.fase !== "recorriendo" && <Barra fraccion={e.fase_total > 0 ? Math.min(1, e.fase_hechos / e.fase_total) : null} nombre={phase_name(e.fases[e.fases.length - 1].codigo)} />}
        </div>
      )}
      <div className="tarjeta avance-lugares">
        <h2>{t("Avance por lugar")}</h2>
        {e.raices.map((r) => (
          <div className="raiz" key={r.ruta}>
            <b>{r.ruta}</b>
            <small>
              {format_size_text(r.bytes)} · {format_integer(r.archivos)} {r.archivos === 1 ? t("archivo") : t("archivos")}
            </small>
            <Barra fraccion={root_fraction(r)} nombre={r.ruta} />
            <span className="porcentaje">{root_percent(r)}</span>
          </div>
        ))}
        <p className="ruta-actual" title={e.actual}>
          {e.actual || "\u00a0"}
        </p>
      </div>
      <div className="tarjeta lista-parcial">
        <h2>{t("Lo que va apareciendo")}</h2>
        {e.encontrado.length === 0 ? (
          <p>{t("Todavía nada. Las sugerencias aparecen aquí a medida que se encuentran.")}</p>
        ) : (
          <>
            <ul>
              {e.encontrado.map((x) => (
                <li key={x.id}>
                  <span className={`punto riesgo-${x.riesgo}`} role="img" aria-label={t(RIESGOS[x.riesgo] ?? x.riesgo)} />
                  <span className="titulo">{x.titulo}</span>
                  <span className="cantidad">{format_integer(x.cantidad)}</span>
                  <b>
                    <Tamano bytes={x.bytes} />
                  </b>
                </li>
              ))}
            </ul>
            <p className="nota">{t("Los repetidos y las copias con fecha se confirman al final, cuando se pueden comparar entre sí.")}</p>
          </>
        )}
      </div>
    </section>
  );
}
