// The speed test card of one disk's detail, and the diagnosis view that the
// test and "Revisar sin medir" share.
import { useEffect, useRef, useState } from "react";
import * as C from "../../cliente/comandos";
import type { PhysicalDisk, SlownessDiagnosis, SpeedTestResult } from "../../cliente/tipos_salud";
import { pick_text, t } from "../../textos/idioma";
import { format_date, format_integer, format_number, format_percent, format_size_text } from "../../textos/formatos";
import { speedTestStore, startSpeedTest, useSpeedTest } from "./almacen";
import { bar_scale, chart_geometry, smooth_path, ANCHO, ALTO } from "./grafico";
import { test_drives, typical_line_text } from "./logica";

const MiB = 1_048_576;

export const FASES: Record<string, string> = {
  preparando: "Preparando el archivo de prueba",
  escritura_secuencial: "Escritura secuencial",
  lectura_secuencial: "Lectura secuencial",
  lectura_aleatoria: "Lectura aleatoria 4K",
  limpiando: "Borrando el archivo de prueba",
  listo: "Listo",
};

const PRIORIDADES: Record<number, string> = { 1: "Hazlo ya", 2: "Conviene", 3: "Opcional" };
export const priority_label = (p: number) => PRIORIDADES[p] ?? "Opcional";

export const verdict_class = (causa: string) =>
  causa === "bien" ? "seguro" : causa === "disco" || causa === "disco_falla" ? "cuidado" : causa === "sin_prueba" ? "neutro" : "revisar";

const ORDEN_ESTADO = ["falla", "atencion", "ok", "info"];
export function sorted_conditions<T extends { estado: string }>(lista: readonly T[]): T[] {
  const rango = (e: string) => ORDEN_ESTADO.indexOf(e);
  return [...lista].sort((a, b) => rango(a.estado) - rango(b.estado));
}
const nivel_condicion = (e: string) => (e === "ok" || e === "falla" || e === "atencion" ? e : "nada");

const mbps = (v: number) => `${format_size_text(v * MiB)}/s`;

// Counts up from the previous values over 950 ms, rows 70 ms apart.
function useAnimatedValues(destino: readonly number[]): number[] {
  const [vistos, setVistos] = useState<number[]>(() => destino.map(() => 0));
  const desde = useRef<number[]>(destino.map(() => 0));
  const clave = destino.join("|");
  useEffect(() => {
    const inicio = performance.now();
    const origen = desde.current.slice();
    let id = 0;
    const paso = () => {
      const ahora = performance.now() - inicio;
      const v = destino.map((d, i) => {
        const f = Math.min(1, Math.max(0, (ahora - i * 70) / 950));
        const e = 1 - Math.pow(1 - f, 3);
        return (origen[i] ?? 0) + (d - (origen[i] ?? 0)) * e;
      });
      setVistos(v);
      if (ahora < 950 + destino.length * 70) id = requestAnimationFrame(paso);
      else desde.current = destino.slice();
    };
    id = requestAnimationFrame(paso);
    return () => {
      cancelAnimationFrame(id);
      desde.current = destino.slice();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [clave]);
  return vistos;
}

function Resultados({ r, fecha }: { r: SpeedTestResult; fecha: number | null }) {
  const filas = [
    { etiqueta: "Lectura secuencial", valor: r.lectura_secuencial, tipica: r.tipica_secuencial, pie: "pct" },
    { etiqueta: "Escritura secuencial", valor: r.escritura_secuencial, tipica: r.tipica_secuencial, pie: "pct" },
    { etiqueta: "Lectura aleatoria 4K", valor: r.lectura_aleatoria_4k, tipica: r.tipica_4k, pie: "iops" },
  ];
  const vistos = useAnimatedValues(filas.map((f) => f.valor));
  return (
    <div className="velocidad-resultado">
      {filas.map((f, i) => {
        const { r: escala, marca } = bar_scale(f.valor, f.tipica);
        return (
          <div className="velocidad-fila" key={f.etiqueta}>
            <span className="velocidad-etiqueta">{t(f.etiqueta)}</span>
            <div className="pista">
              <div className="pista-llena" style={{ width: `${Math.min(1, (vistos[i] ?? 0) / escala) * 100}%` }} />
              {marca !== null && <div className="pista-marca" data-marca={marca} style={{ left: `${marca * 100}%` }} title={t("Típico para este tipo de disco")} />}
            </div>
            <span className="cifra">{mbps(vistos[i] ?? 0)}</span>
            <small>
              {f.pie === "iops"
                ? t("{n} operaciones/s", { n: format_integer(r.iops_4k) })
                : f.tipica > 0
                  ? t("{pct} de lo típico", { pct: format_percent(Math.min(f.valor / f.tipica, 9.99)) })
                  : null}
            </small>
          </div>
        );
      })}
      <p className="ayuda">
        {pick_text(r.nota, r.nota_en)} {typical_line_text(r.clase, r.clase_en)}{" "}
        {fecha !== null && t("Medido el {fecha}.", { fecha: format_date(fecha) })}
      </p>
    </div>
  );
}

export function ActivityChart({ muestras }: { muestras: SlownessDiagnosis["muestras"] }) {
  const g = chart_geometry(muestras);
  const lineas = [0, g.tope / 2, g.tope];
  return (
    <figure className="grafico-actividad">
      <svg viewBox={`0 0 ${ANCHO} ${ALTO}`} width="100%" preserveAspectRatio="none" role="img" aria-label={t("Segundo a segundo")}>
        {lineas.map((v) => (
          <g key={v}>
            <line x1={44} x2={630} y1={g.y(v)} y2={g.y(v)} className="rejilla" />
            <text x={40} y={g.y(v) + 4} textAnchor="end" className="eje">
              {/* A quiet disk tops the scale at 1 MB/s: its middle line is 0,5, not a second 1. */}
              {Number.isInteger(v) ? format_integer(v) : format_number(v, 1)}
            </text>
          </g>
        ))}
        <text x={44} y={144} className="eje">
          0 s
        </text>
        <text x={630} y={144} textAnchor="end" className="eje">
          {`${format_integer(g.lapso)} s · MB/s`}
        </text>
        <path d={smooth_path(g.disco)} className="serie-1" fill="none" strokeWidth={2} />
        <path d={smooth_path(g.otros)} className="serie-2" fill="none" strokeWidth={2} />
      </svg>
      <figcaption className="leyenda">
        <span className="leyenda-1">{t("El disco (con la prueba)")}</span> <span className="leyenda-2">{t("Los demás programas")}</span>
      </figcaption>
    </figure>
  );
}

export function DiagnosisView({ d }: { d: SlownessDiagnosis }) {
  return (
    <div className="diagnostico">
      <div className={`veredicto riesgo-${verdict_class(d.causa)}`}>
        <small>{d.con_prueba ? t("Diagnóstico de la prueba") : t("Diagnóstico del disco")}</small>
        <p>
          <strong>{pick_text(d.veredicto, d.veredicto_en)}</strong>
        </p>
        {d.causa_probable && <p>{pick_text(d.causa_probable, d.causa_probable_en)}</p>}
        <p>
          {d.condiciones_ok
            ? t("Las condiciones de la prueba fueron buenas: repetirla no cambiaría el resultado.")
            : t("Las condiciones no fueron las ideales: haz lo que dice abajo y repite la prueba.")}
        </p>
      </div>
      {d.recomendaciones.length > 0 && (
        <>
          <h4>{t("Qué hacer")}</h4>
          <ol className="consejos">
            {d.recomendaciones.map((r) => (
              <li key={r.codigo} className={`prioridad-${r.prioridad}`}>
                <span className="chip">{t(priority_label(r.prioridad))}</span> {pick_text(r.texto, r.texto_en)}
              </li>
            ))}
          </ol>
        </>
      )}
      {d.muestras.length > 2 && (
        <>
          <h4>{t("Segundo a segundo")}</h4>
          <ActivityChart muestras={d.muestras} />
        </>
      )}
      <h4>{t("Lo que se revisó")}</h4>
      <ul className="condiciones">
        {sorted_conditions(d.condiciones).map((c) => (
          <li key={c.codigo} title={pick_text(c.explicacion, c.explicacion_en)}>
            <span className={`nivel nivel-${nivel_condicion(c.estado)}`} aria-hidden="true" />
            <strong>{pick_text(c.titulo, c.titulo_en)}</strong> <span className="cifra">{pick_text(c.valor, c.valor_en)}</span>
            <small>{pick_text(c.explicacion, c.explicacion_en)}</small>
          </li>
        ))}
      </ul>
      {d.procesos.length > 0 && (
        <>
          <h4>{t("Programas que usaban el disco")}</h4>
          <table className="tabla">
            <thead>
              <tr>
                <th>{t("Programa")}</th>
                <th>{t("Lee")}</th>
                <th>{t("Escribe")}</th>
                <th>{t("CPU")}</th>
                <th>{t("Qué hacer")}</th>
              </tr>
            </thead>
            <tbody>
              {d.procesos.map((p) => (
                <tr key={`${p.pid}-${p.nombre}`} className={p.pesado ? "pesado" : undefined}>
                  <td>
                    <strong>{p.nombre_visible || p.nombre}</strong>
                    <br />
                    <small>{pick_text(p.tipo_texto, p.tipo_texto_en)}</small>
                  </td>
                  <td className="cifra">{`${format_number(Math.round(p.lectura_mb_s * 10) / 10, Number.isInteger(Math.round(p.lectura_mb_s * 10) / 10) ? 0 : 1)} MB/s`}</td>
                  <td className="cifra">{`${format_number(Math.round(p.escritura_mb_s * 10) / 10, Number.isInteger(Math.round(p.escritura_mb_s * 10) / 10) ? 0 : 1)} MB/s`}</td>
                  <td className="cifra">{`${format_integer(p.cpu_pct)} %`}</td>
                  <td>{pick_text(p.consejo, p.consejo_en)}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <p className="ayuda">{pick_text(d.nota_procesos, d.nota_procesos_en)}</p>
        </>
      )}
    </div>
  );
}

export function SpeedTestCard({ disco, fallando }: { disco: PhysicalDisk; fallando: boolean }) {
  const unidades = test_drives(disco);
  const prueba = useSpeedTest();
  const [elegida, setElegida] = useState(() => (prueba && unidades.includes(prueba.letra) ? prueba.letra : unidades[0]));
  const [mb, setMb] = useState(512);
  const [igual, setIgual] = useState(false);
  const [revision, setRevision] = useState<SlownessDiagnosis | null>(null);
  const [revisando, setRevisando] = useState(false);
  const [error, setError] = useState("");
  if (unidades.length === 0) return null;
  const letra = unidades.includes(elegida) ? elegida : unidades[0];
  const aqui = !!prueba?.midiendo && unidades.includes(prueba.letra);
  const otra = !!prueba?.midiendo && !aqui;
  const medir = () => {
    setError("");
    setRevision(null);
    void startSpeedTest(letra, mb);
  };
  const revisar = async () => {
    setRevisando(true);
    setError("");
    const p = speedTestStore.get();
    if (p && !p.midiendo && unidades.includes(p.letra)) speedTestStore.vaciar();
    setRevision(null);
    try {
      setRevision(await C.diagnosticar_disco(letra));
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    } finally {
      setRevisando(false);
    }
  };
  const linea_error = error || (prueba && prueba.letra === letra ? prueba.error : "");
  const pct = prueba?.fase && typeof prueba.fase.pct === "number" ? prueba.fase.pct : null;
  return (
    <section className="tarjeta velocidad" aria-label={t("Prueba de velocidad")}>
      <h3>
        <span aria-hidden="true">⚡</span> {t("Prueba de velocidad")}
      </h3>
      <p className="ayuda">
        {t("Escribe y lee un archivo de prueba sin pasar por la caché, lo borra al terminar y usa por un momento {tam} de espacio libre.", {
          tam: format_size_text(mb * 2 * MiB),
        })}
      </p>
      <div className="controles">
        {unidades.length > 1 &&
          unidades.map((u) => (
            <button type="button" key={u} className={`chip${u === letra ? " on" : ""}`} aria-pressed={u === letra} disabled={aqui} onClick={() => setElegida(u)}>
              {u}
            </button>
          ))}
        {[256, 512, 1024].map((n) => (
          <button type="button" key={n} className={`chip${n === mb ? " on" : ""}`} aria-pressed={n === mb} disabled={aqui} onClick={() => setMb(n)}>
            {format_size_text(n * MiB)}
          </button>
        ))}
      </div>
      {aqui ? (
        <div className="controles">
          <button type="button" className="boton" onClick={() => void C.cancelar_velocidad().catch(() => undefined)}>
            {t("Cancelar")}
          </button>
        </div>
      ) : (
        <>
          {fallando && !igual && (
            <p className="aviso-peligro">
              {t('Este disco muestra señales de problemas. La prueba escribe hasta 2 GB y puede empeorarlo: primero haz la copia de seguridad. "Revisar sin medir" no escribe nada.')}{" "}
              <button type="button" className="enlace" onClick={() => setIgual(true)}>
                {t("Medir igual")}
              </button>
            </p>
          )}
          {otra && <p className="ayuda">{t("Hay una prueba de velocidad en curso en {letra}.", { letra: prueba!.letra })}</p>}
          <div className="controles">
            <button type="button" className="boton prim" disabled={revisando || otra || (fallando && !igual)} onClick={medir}>
              <span aria-hidden="true">⚡</span> {t("Medir velocidad de {letra}", { letra })}
            </button>
            <button type="button" className="boton" title={t("Mira 3 segundos qué está pasando con el disco, sin escribir nada")} disabled={revisando} onClick={() => void revisar()}>
              {revisando ? t("Mirando el disco…") : t("Revisar sin medir")}
            </button>
          </div>
        </>
      )}
      {aqui && (
        <div className="velocidad-avance">
          <div
            role="progressbar"
            aria-label={t("Prueba de velocidad")}
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={pct ?? undefined}
            className={`barra${pct === null ? " indeterminada" : ""}`}
          >
            <div className="barra-llena" style={{ width: `${pct ?? 30}%` }} />
          </div>
          <small>{t(FASES[prueba!.fase?.fase ?? "preparando"] ?? FASES.preparando)}</small>
        </div>
      )}
      {linea_error && (
        <p className="error" role="alert">
          {linea_error}
        </p>
      )}
      {prueba && prueba.letra === letra && prueba.resultado && (
        <>
          <Resultados r={prueba.resultado.velocidad} fecha={prueba.fecha} />
          {prueba.resultado.diagnostico && <DiagnosisView d={prueba.resultado.diagnostico} />}
        </>
      )}
      {revision && <DiagnosisView d={revision} />}
    </section>
  );
}
