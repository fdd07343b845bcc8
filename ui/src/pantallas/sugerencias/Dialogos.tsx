// The dialogs that carry out findings: one finding with its kind's texts and
// live progress, the one-button plan, and replacing duplicates by links.
import { useEffect, useRef, useState } from "react";
import * as C from "../../cliente/comandos";
import { texto_error } from "../../cliente/puente";
import type { Accion, Disco, Hallazgo, ResultadoAccion } from "../../cliente/tipos";
import { Dialogo } from "../../marco/Dialogo";
import { useMarco } from "../../marco/contexto";
import { SeguirEnSegundoPlano } from "../../marco/Operaciones";
import { GraficoVelocidad, type Muestra } from "../comunes/GraficoVelocidad";
import { t } from "../../textos/idioma";
import { format_clock, format_integer, format_percent, format_size_text, format_time_left, plural_text } from "../../textos/formatos";
import { csv_document, csv_format, report_file_name } from "../../informes/csv";
import { leer_resultado } from "./forma";
import {
  comandos_de,
  destinos,
  elementos,
  falta_segundos,
  fraccion,
  leer_avance,
  linea_avance,
  nombre_destino,
  pide_consentimiento,
  ritmo,
  textos_confirmar,
  type Avance,
} from "./logica";

const DOBLE_CLIC_MS = 1500;

// Ticks while `activo`, so elapsed times redraw.
function useReloj(activo: boolean, ms = 500): number {
  const [ahora, setAhora] = useState(() => Date.now());
  useEffect(() => {
    if (!activo) return;
    setAhora(Date.now());
    const i = setInterval(() => setAhora(Date.now()), ms);
    return () => clearInterval(i);
  }, [activo, ms]);
  return ahora;
}

// Set false on unmount: answers that come later are dropped.
function useVivo() {
  const vivo = useRef(true);
  useEffect(() => {
    vivo.current = true;
    return () => {
      vivo.current = false;
    };
  }, []);
  return vivo;
}

function Barra({ f }: { f: number }) {
  return (
    <div className="barra-avance" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(f * 100)}>
      <span style={{ width: `${Math.max(3, Math.min(100, f * 100))}%` }} />
    </div>
  );
}

interface Confirmar {
  h: Hallazgo;
  rutas: string[];
  tam: number;
  discos: readonly Disco[];
  quitar: () => void;
  id: number;
}

export function DialogoAplicar({ h, rutas, tam, discos, quitar, id }: Confirmar) {
  const m = useMarco();
  const vivo = useVivo();
  const [papelera, setPapelera] = useState<number | null>(null);
  const [definitivo, setDefinitivo] = useState(false);
  const [acceso, setAcceso] = useState(false);
  const [consiente, setConsiente] = useState(false);
  const lista = destinos(h.accion, discos, tam, rutas);
  const [destino, setDestino] = useState<string | null>(lista[0]?.letra ?? null);
  const [trabajando, setTrabajando] = useState(false);
  const [deteniendo, setDeteniendo] = useState(false);
  const [avance, setAvance] = useState<Avance | null>(null);
  const [copiado, setCopiado] = useState(false);
  const muestras = useRef<Muestra[]>([]);
  const inicio = useRef(0);
  const ultimo_clic = useRef(-Infinity);
  const cancelar = useRef<HTMLButtonElement>(null);
  const ahora = useReloj(trabajando);

  const pregunta_borrado = h.accion === "papelera" && h.riesgo === "seguro" && h.regla !== "vacias";
  const comandos = h.accion === "comando_contenedor" ? comandos_de(h.items.filter((x) => rutas.includes(x.ruta))) : [];
  const consentir = h.accion === "comando_contenedor" && pide_consentimiento(comandos);
  const pide_destino = h.accion === "mover" || h.accion === "archivar";
  const textos = textos_confirmar(h, rutas.length, tam, pregunta_borrado && definitivo, papelera, rutas[0] ?? null);
  const respuesta = h.accion === "archivar" ? acceso : h.accion === "comando_contenedor" ? consiente : pregunta_borrado && definitivo;
  const peligro = h.accion === "vaciar" || h.accion === "comando_contenedor" || (respuesta && h.accion !== "archivar");
  const bloqueado = (pide_destino && !destino) || (consentir && !consiente);

  useEffect(() => {
    if (h.accion !== "vaciar") return;
    C.tam_papelera()
      .then((r) => {
        if (vivo.current && Array.isArray(r) && typeof r[0] === "number" && Number.isFinite(r[0])) setPapelera(r[0]);
      })
      .catch(() => undefined);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  useEffect(() => {
    if (peligro && !trabajando) cancelar.current?.focus();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [peligro]);

  const f = avance ? fraccion(h.accion, avance) : 0;
  const r = ritmo(muestras.current, inicio.current, ahora);
  const falta = avance ? falta_segundos(h.accion, avance, r) : null;
  useEffect(() => {
    if (trabajando) m.publish_operation_state(id, { titulo: h.titulo, fraccion: f, falta: falta ?? undefined, listo: false });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [trabajando, Math.round(f * 100), falta === null ? -1 : Math.round(falta)]);

  const confirmar = async () => {
    const ms = Date.now();
    if (ms - ultimo_clic.current < DOBLE_CLIC_MS || trabajando) return;
    ultimo_clic.current = ms;
    inicio.current = ms;
    muestras.current = [];
    setTrabajando(true);
    const def = h.accion === "archivar" ? acceso : h.accion === "comando_contenedor" ? consiente : pregunta_borrado && definitivo;
    try {
      const res = await C.aplicar(h.id, rutas, pide_destino ? destino : null, def, (c: unknown) => {
        if (!vivo.current) return;
        const a = leer_avance(c);
        muestras.current.push({ ms: Date.now(), hechos: a.hechos, bytes: a.bytes });
        if (muestras.current.length > 400) muestras.current.splice(0, 200);
        setAvance(a);
      });
      if (!vivo.current) return;
      const { resultado, hallazgo } = leer_resultado(res);
      m.replace_finding(hallazgo, h.id);
      m.report_action_result(resultado.accion, resultado.fallidos, !!resultado.cancelado, undefined, resultado.aviso);
    } catch (e) {
      if (!vivo.current) return;
      m.report_action_result(null, [texto_error(e)], false);
    }
    m.publish_operation_state(id, null);
    quitar();
  };
  const detener = () => {
    setDeteniendo(true);
    C.cancelar_accion().catch(() => undefined);
  };
  const copiar = () =>
    navigator.clipboard
      ?.writeText(comandos.join("\n"))
      .then(() => {
        setCopiado(true);
        setTimeout(() => vivo.current && setCopiado(false), 1800);
      })
      .catch(() => undefined);

  const transcurrido = trabajando ? (ahora - inicio.current) / 1000 : 0;
  const quedan = avance && avance.total > avance.hechos ? avance.total - avance.hechos : 0;
  return (
    <Dialogo etiqueta={textos.titulo} titulo={textos.titulo} cerrar={trabajando ? undefined : quitar} clase="dialogo-aplicar">
      <p>{textos.texto}</p>
      {!trabajando && (
        <>
          {pregunta_borrado && (
            <fieldset className="opciones">
              <legend>{t("Cómo borrar")}</legend>
              <label>
                <input type="radio" name="como" checked={!definitivo} onChange={() => setDefinitivo(false)} /> <b>{t("Mandar a la papelera")}</b>
                <small>{t("Se puede deshacer. Más lento con carpetas de muchos archivos; el espacio se libera al vaciarla.")}</small>
              </label>
              <label>
                <input type="radio" name="como" checked={definitivo} onChange={() => setDefinitivo(true)} /> <b>{t("Borrar para siempre")}</b>
                <small>{t("Mucho más rápido y libera el espacio al instante. No se puede deshacer, pero esto se regenera solo.")}</small>
              </label>
            </fieldset>
          )}
          {h.accion === "archivar" && lista.length > 0 && (
            <fieldset className="opciones">
              <legend>{t("Qué dejar en el lugar de antes")}</legend>
              <label>
                <input type="radio" name="deja" checked={!acceso} onChange={() => setAcceso(false)} /> <b>{t("Una nota que dice dónde está")}</b>
                <small>{t("Un archivo de texto con el mismo nombre de la carpeta. Es lo más claro si el disco de destino es externo y no siempre está conectado.")}</small>
              </label>
              <label>
                <input type="radio" name="deja" checked={acceso} onChange={() => setAcceso(true)} /> <b>{t("Un acceso que la abre")}</b>
                <small>{t("Para carpetas que usa algún programa: la sigue encontrando en el mismo lugar. Sólo abre con ese disco conectado.")}</small>
              </label>
            </fieldset>
          )}
          {h.accion === "comando_contenedor" && (
            <div className="comandos">
              <pre tabIndex={0}>{comandos.join("\n")}</pre>
              <button type="button" className="boton fantasma" title={t("Para correrlo tú en una terminal")} onClick={copiar}>
                {copiado ? t("Copiado") : t("Copiar el comando")}
              </button>
              {comandos.some((c) => c.includes(" volume prune")) && (
                <p className="tono-peligro">{t("Elegiste borrar volúmenes. Los volúmenes son datos: bases de datos, archivos subidos y configuraciones de tus contenedores. Lo que se borre no se recupera.")}</p>
              )}
              {comandos.some((c) => c.includes(" system prune")) && (
                <p className="tono-peligro">{t("Esto también borra los contenedores detenidos, con todo lo que guardan adentro. Lo que se borre no se recupera.")}</p>
              )}
              {consentir && (
                <label className="consentimiento">
                  <input type="checkbox" checked={consiente} onChange={(e) => setConsiente(e.target.checked)} />{" "}
                  {comandos.some((c) => c.includes(" volume prune"))
                    ? t("Entiendo que los volúmenes pueden tener datos y quiero borrarlos")
                    : t("Entiendo que los contenedores detenidos pueden tener datos y quiero borrarlos")}
                </label>
              )}
            </div>
          )}
          {pide_destino && (
            <fieldset className="opciones">
              <legend>{t("Disco de destino")}</legend>
              {lista.map((d) => (
                <label key={d.letra}>
                  <input type="radio" name="destino" checked={destino === d.letra} onChange={() => setDestino(d.letra)} /> {nombre_destino(d)}
                </label>
              ))}
              {lista.length === 0 && (
                <p className="tono-revisar">
                  {h.accion === "archivar" ? t("No hay otro disco con espacio suficiente. Conecta un disco externo y vuelve a intentar.") : t("No hay otro disco con espacio suficiente.")}
                </p>
              )}
            </fieldset>
          )}
        </>
      )}
      {trabajando && (
        <div className="avance" aria-live="polite">
          <Barra f={f} />
          <p className="cifra">{linea_avance(avance)}</p>
          <dl className="propiedades">
            <dt>{t("Tiempo")}</dt>
            <dd className="cifra">{format_clock(transcurrido)}</dd>
            {avance && avance.bytes_total > 0 && (
              <>
                <dt>{t("Elementos por segundo")}</dt>
                <dd className="cifra">{format_integer(r.por_segundo)}</dd>
              </>
            )}
            <dt>{t("Falta")}</dt>
            <dd>{falta === null ? t("calculando…") : format_time_left(falta)}</dd>
            {quedan > 0 && avance && (
              <>
                <dt>{t("Quedan")}</dt>
                <dd className="cifra">
                  {elementos(quedan)}
                  {avance.bytes_total > avance.bytes ? ` · ${format_size_text(avance.bytes_total - avance.bytes)}` : ""}
                </dd>
              </>
            )}
            {avance?.disco && (
              <>
                <dt>{t("Disco")}</dt>
                <dd>
                  {avance.disco}
                  {avance.tipica > 0 ? ` · ${t("hasta {v}/s en copias grandes", { v: format_size_text(avance.tipica * 1_048_576) })}` : ""}
                </dd>
              </>
            )}
          </dl>
          <GraficoVelocidad muestras={muestras.current} />
          {avance?.actual && <p className="ruta-actual nombre-largo">{avance.actual}</p>}
          <p className="ayuda">
            {h.accion === "papelera" && !definitivo
              ? t("Mandar a la papelera no copia los datos: Windows recorre cada archivo para anotarlo, así que el tiempo depende de cuántos archivos hay, no de cuántos gigas. Por eso va más lento que la velocidad del disco.")
              : t("Sigue trabajando aunque una carpeta grande tarde: Windows tiene que recorrer cada archivo. No cierres la app.")}
          </p>
        </div>
      )}
      <div className="modal-acciones">
        {trabajando ? (
          <>
            <SeguirEnSegundoPlano id={id} />
            <button type="button" className="boton" ref={cancelar} title={t("Detiene lo que falta; lo que ya se hizo queda en el Historial")} disabled={h.accion === "sistema" || deteniendo} onClick={detener}>
              {deteniendo ? t("Deteniendo…") : t("Cancelar")}
            </button>
            <button type="button" className={`boton ${peligro ? "peligro" : "prim"}`} disabled aria-busy="true">
              {t("Trabajando…")}
            </button>
          </>
        ) : (
          <>
            <button type="button" className="boton" ref={cancelar} onClick={quitar} data-principal={peligro ? "" : undefined}>
              {t("Cancelar")}
            </button>
            <button type="button" className={`boton ${peligro ? "peligro" : "prim"}`} disabled={bloqueado} onClick={confirmar} data-principal={peligro ? undefined : ""}>
              {textos.confirmar}
            </button>
          </>
        )}
      </div>
    </Dialogo>
  );
}

// ---- plan

interface PasoPlan {
  h: Hallazgo;
  estado: "espera" | "actual" | "hecho";
}

export function DialogoPlan({ candidatos, quitar, id }: { candidatos: Hallazgo[]; quitar: () => void; id: number }) {
  const m = useMarco();
  const vivo = useVivo();
  const [marcados, setMarcados] = useState(() => new Set(candidatos.map((h) => h.id)));
  const [pasos, setPasos] = useState<PasoPlan[] | null>(null);
  const [actual, setActual] = useState<{ i: number; avance: Avance | null }>({ i: -1, avance: null });
  const [fin, setFin] = useState<{ bytes: number; nube: number; hechos: number; fallidos: number; detenido: boolean; errores: string[]; sugerencias: number } | null>(null);
  const [deteniendo, setDeteniendo] = useState(false);
  const [exportado, setExportado] = useState("");
  const parar = useRef(false);
  const inicio = useRef(0);
  const muestras = useRef<Muestra[]>([]);
  const fila_actual = useRef<HTMLLIElement>(null);
  const ahora = useReloj(pasos !== null && fin === null);
  const elegidos = candidatos.filter((h) => marcados.has(h.id));
  const total_local = elegidos.reduce((s, h) => s + h.local, 0);
  const total_items = elegidos.reduce((s, h) => s + h.items.length, 0);

  const hechos_local = pasos ? pasos.filter((p) => p.estado === "hecho").reduce((s, p) => s + p.h.local, 0) : 0;
  const cur = pasos && actual.i >= 0 ? pasos[actual.i] : null;
  const parcial = cur && actual.avance && actual.avance.total > 0 ? cur.h.local * Math.min(1, actual.avance.hechos / actual.avance.total) : 0;
  const f = total_local > 0 ? Math.min(1, (hechos_local + parcial) / total_local) : 0;
  const transcurrido = pasos ? (ahora - inicio.current) / 1000 : 0;
  const falta = transcurrido > 8 && f > 0.03 ? (transcurrido * (1 - f)) / f : null;
  useEffect(() => {
    if (pasos && !fin) m.publish_operation_state(id, { titulo: t("Liberando {tam}", { tam: format_size_text(total_local) }), fraccion: f, falta: falta ?? undefined, listo: false });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pasos !== null, fin !== null, Math.round(f * 100)]);
  // An effect returns nothing: Chromium's scrollIntoView answers a promise, which React would call as the cleanup.
  useEffect(() => {
    fila_actual.current?.scrollIntoView?.({ block: "nearest" });
  }, [actual.i]);

  const correr = async () => {
    if (pasos) return;
    const lista = elegidos.map((h) => ({ h, estado: "espera" as const }));
    setPasos(lista);
    inicio.current = Date.now();
    let entrada: Accion | null = null;
    let hechos = 0;
    let bytes = 0;
    let nube = 0;
    let hechas = 0;
    let fallidos = 0;
    let detenido = false;
    const errores: string[] = [];
    for (let i = 0; i < lista.length; i++) {
      if (parar.current) {
        detenido = true;
        break;
      }
      const h = lista[i].h;
      setPasos((p) => p && p.map((x, k) => (k === i ? { ...x, estado: "actual" } : x)));
      setActual({ i, avance: null });
      let res: ResultadoAccion | null = null;
      try {
        const r = await C.aplicar(h.id, h.items.map((x) => x.ruta), null, false, (c: unknown) => {
          if (!vivo.current) return;
          const a = leer_avance(c);
          muestras.current.push({ ms: Date.now(), hechos: a.hechos, bytes: a.bytes });
          if (muestras.current.length > 400) muestras.current.splice(0, 200);
          setActual({ i, avance: a });
        });
        if (!vivo.current) return;
        const leido = leer_resultado(r);
        res = leido.resultado;
        m.replace_finding(leido.hallazgo, h.id);
      } catch (e) {
        if (!vivo.current) return;
        errores.push(`${h.titulo}: ${texto_error(e)}`);
      }
      setPasos((p) => p && p.map((x, k) => (k === i ? { ...x, estado: "hecho" } : x)));
      if (res) {
        if (res.accion) entrada = res.accion;
        hechos += res.hechos;
        bytes += res.bytes;
        if (h.accion === "nube") nube += res.bytes;
        if (res.hechos > 0) hechas += 1;
        fallidos += res.fallidos.length;
        if (res.cancelado) {
          detenido = true;
          break;
        }
      }
    }
    if (parar.current) detenido = true;
    m.report_action_result(entrada, [], detenido, { bytes, elementos: hechos });
    setFin({ bytes, nube, hechos, fallidos, detenido, errores, sugerencias: hechas });
    m.publish_operation_state(id, { titulo: detenido ? t("Plan de cambios detenido") : t("Plan de cambios: listo"), listo: true });
  };
  const cuantos = (f: { hechos: number; sugerencias: number }) => ({
    elementos: elementos(f.hechos),
    sugerencias: plural_text(f.sugerencias, "{n} sugerencia", "{n} sugerencias"),
  });
  const detener = () => {
    parar.current = true;
    setDeteniendo(true);
    C.cancelar_accion().catch(() => undefined);
  };
  const exportar = () => {
    const filas = [
      [t("Sugerencia"), t("Acción"), t("Elementos"), t("Tamaño (bytes)"), t("Se puede deshacer")],
      ...elegidos.map((h) => [h.titulo, h.boton, h.items.length, h.local, t("Sí")]),
    ];
    C.guardar_informe(report_file_name("plan"), csv_document(filas, { ...csv_format(), separador: ";" }))
      .then((ruta) => setExportado(typeof ruta === "string" && ruta ? t("Guardado en {ruta}", { ruta }) : t("Guardado en Documentos")))
      .catch(() => setExportado(t("No se pudo guardar")))
      .finally(() => setTimeout(() => vivo.current && setExportado(""), 2500));
  };
  const titulo = t("Liberar {tam} sin riesgo", { tam: format_size_text(total_local) });
  return (
    <Dialogo etiqueta={titulo} titulo={titulo} cerrar={pasos && !fin ? undefined : quitar} clase="dialogo-plan">
      <div className="ceja">{t("Plan de cambios")}</div>
      {!fin && <p>{t("Esto es todo lo que se va a hacer, sugerencia por sugerencia. Todo va a la papelera o queda sólo en la nube, así que se puede deshacer desde el Historial.")}</p>}
      {!fin && (
        <ul className="filas-plan">
          {(pasos ?? candidatos.map((h) => ({ h, estado: "espera" as const }))).map((p, i) => (
            <li key={p.h.id} ref={pasos && i === actual.i ? fila_actual : undefined} data-estado={pasos ? p.estado : undefined}>
              {!pasos && (
                <input
                  type="checkbox"
                  aria-label={p.h.titulo}
                  checked={marcados.has(p.h.id)}
                  onChange={(e) =>
                    setMarcados((s) => {
                      const n = new Set(s);
                      if (e.target.checked) n.add(p.h.id);
                      else n.delete(p.h.id);
                      return n;
                    })
                  }
                />
              )}
              {pasos && <span className="marca-paso" aria-label={p.estado === "hecho" ? t("Hecho") : p.estado === "actual" ? t("En curso") : t("En espera")} />}
              <span className="nombre-largo">
                <b>{p.h.titulo}</b>
                <small>
                  {[p.h.accion === "nube" ? t("Queda sólo en la nube") : t("A la papelera"), elementos(p.h.items.length), t("se puede deshacer")].join(" · ")}
                </small>
              </span>
              <span className="cifra">{format_size_text(p.h.local)}</span>
            </li>
          ))}
        </ul>
      )}
      {pasos && !fin && (
        <div className="avance" aria-live="polite">
          <Barra f={f} />
          <p className="cifra">
            {t("Paso {n} de {total}", { n: format_integer(actual.i + 1), total: format_integer(pasos.length) })} · {format_percent(f)} · {format_clock(transcurrido)}
            {falta !== null ? ` · ${t("faltan {t}", { t: format_time_left(falta) })}` : ""}
          </p>
          <GraficoVelocidad muestras={muestras.current} />
          <p className="ruta-actual nombre-largo">{actual.avance?.actual || cur?.h.titulo}</p>
        </div>
      )}
      {fin && (
        <div className="fin-plan">
          <p>
            {[
              fin.detenido
                ? t("Se detuvo: {elementos} en {sugerencias}; el resto quedó como estaba.", cuantos(fin))
                : t("Listo: {elementos} en {sugerencias}.", cuantos(fin)),
              // What went to the bin is freed only when the bin is emptied; what stays only in the cloud is freed now.
              fin.bytes > fin.nube ? t("{tam} fueron a la papelera: se liberarán al vaciarla.", { tam: format_size_text(fin.bytes - fin.nube) }) : "",
              fin.nube > 0 ? t("{tam} quedaron sólo en la nube y ya se liberaron en este disco.", { tam: format_size_text(fin.nube) }) : "",
              fin.fallidos > 0 ? plural_text(fin.fallidos, "{n} no se tocó porque estaba en uso o cambió.", "{n} no se tocaron porque estaban en uso o cambiaron.") : "",
              t("Todo queda en el Historial, con su botón para deshacer."),
            ]
              .filter(Boolean)
              .join(" ")}
          </p>
          {fin.errores.length > 0 && (
            <>
              <p>{t("Esto no se pudo hacer:")}</p>
              <ul className="errores">
                {fin.errores.map((e, i) => (
                  <li key={i}>{e}</li>
                ))}
              </ul>
            </>
          )}
        </div>
      )}
      <div className="modal-acciones">
        {fin ? (
          <button type="button" className="boton prim" data-principal="" onClick={quitar}>
            {t("Cerrar")}
          </button>
        ) : pasos ? (
          <>
            <SeguirEnSegundoPlano id={id} />
            <button type="button" className="boton" onClick={detener} disabled={deteniendo}>
              {deteniendo ? t("Deteniendo…") : t("Cancelar")}
            </button>
          </>
        ) : (
          <>
            <button type="button" className="boton fantasma" onClick={exportar}>
              {exportado || t("Exportar a Excel")}
            </button>
            <button type="button" className="boton" onClick={quitar}>
              {t("Cancelar")}
            </button>
            <button type="button" className="boton prim" data-principal="" disabled={total_items === 0} onClick={correr}>
              {t("Liberar {tam} ({n})", { tam: format_size_text(total_local), n: format_integer(total_items) })}
            </button>
          </>
        )}
      </div>
    </Dialogo>
  );
}

// ---- links

export function DialogoEnlaces({ h, rutas, tam, quitar }: { h: Hallazgo; rutas: string[]; tam: number; quitar: () => void }) {
  const m = useMarco();
  const vivo = useVivo();
  const [enlazando, setEnlazando] = useState(false);
  const titulo = plural_text(rutas.length, "¿Reemplazar {n} copia por un enlace?", "¿Reemplazar {n} copias por enlaces?");
  const confirmar = async () => {
    if (enlazando) return;
    setEnlazando(true);
    try {
      const r = leer_resultado(await C.enlazar_repetidos(h.id, rutas));
      if (!vivo.current) return;
      m.replace_finding(r.hallazgo, h.id);
      m.report_action_result(r.resultado.accion, r.resultado.fallidos, false, undefined, r.resultado.aviso);
    } catch (e) {
      if (!vivo.current) return;
      m.report_action_result(null, [texto_error(e)], false);
    }
    quitar();
  };
  return (
    <Dialogo etiqueta={titulo} titulo={titulo} cerrar={enlazando ? undefined : quitar} clase="dialogo-enlaces">
      <p>{t("Cada copia sigue estando en su carpeta, con su nombre, y se abre igual; pero en el disco pasan a ocupar una sola vez: se liberan {tam}. No se borra nada.", { tam: format_size_text(tam) })}</p>
      <p className="tono-revisar">
        {t('Atención: desde ahora son el mismo archivo. Si cambias uno (lo editas y guardas), cambia también el otro. Si quieres que sean independientes, usa "Mandar a la papelera" con las que sobran.')}
      </p>
      <p className="ayuda">{t("Sólo funciona entre copias del mismo disco. Se puede deshacer desde el Historial (cada una vuelve a tener su propia copia).")}</p>
      <div className="modal-acciones">
        <button type="button" className="boton" data-principal="" onClick={quitar} disabled={enlazando}>
          {t("Cancelar")}
        </button>
        <button type="button" className="boton prim" onClick={confirmar} disabled={enlazando} aria-busy={enlazando || undefined}>
          {enlazando ? t("Enlazando…") : t("Reemplazar por enlaces")}
        </button>
      </div>
    </Dialogo>
  );
}
