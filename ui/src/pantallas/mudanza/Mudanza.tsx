// The new-disk move: four steps from the old disk to the new drive, the
// move followed live, paused or cancelled, and an unfinished run continued.
import { useEffect, useReducer, useRef } from "react";
import * as C from "../../cliente/comandos";
import type { Disco } from "../../cliente/tipos";
import type { ActionProgress, MoveDetail, NewDiskMoveFolder } from "../../cliente/tipos_mudanza";
import { abrir_direccion } from "../../config";
import { Dialogo } from "../../marco/Dialogo";
import { useMarco } from "../../marco/contexto";
import { SeguirEnSegundoPlano } from "../../marco/Operaciones";
import { EstimatedProgressBar } from "../../marco/widgets";
import { t } from "../../textos/idioma";
import { format_clock, format_duration, format_integer, format_percent, format_size_text, plural_text } from "../../textos/formatos";
import { GraficoVelocidad } from "../comunes/GraficoVelocidad";
import {
  a_enviar,
  bytes_hechos,
  carpetas_elegidas,
  cloning_tool,
  destination_choices,
  disk_choices,
  error_text,
  estado_inicial,
  estado_para_el_marco,
  falta,
  fase_texto,
  fila_paso,
  fits,
  folders_to_continue,
  fraction,
  leer_opciones,
  leer_resultado,
  nombre_unidad,
  nota_nube,
  opciones_que_faltan,
  reducir,
  speed,
  titulo_avance,
  type Estado,
} from "./logica";
import "./mudanza.css";

const PUNTO = " · ";
const PASOS = ["Discos", "Qué pasar", "Cómo", "Avance"] as const;

export interface PropsMudanza {
  origen?: number | null;
  unidades?: readonly Disco[];
  fallando?: boolean;
  quitar: () => void;
  id: number;
}

export function DialogoMudanza({ origen = null, unidades, fallando = false, quitar, id }: PropsMudanza) {
  const m = useMarco();
  const [e, despachar] = useReducer(reducir, null, () => estado_inicial(origen, fallando, unidades ?? null));
  const actual = useRef<Estado>(e);
  actual.current = e;
  // Answers that come after the dialog closed are dropped.
  const vivo = useRef(true);
  useEffect(() => {
    vivo.current = true;
    return () => {
      vivo.current = false;
    };
  }, []);
  const si_vivo = <A,>(f: (a: A) => void) => (a: A) => vivo.current && f(a);

  useEffect(() => {
    if (!unidades)
      C.inicio()
        .then(si_vivo((d) => despachar({ tipo: "unidades", unidades: Array.isArray(d?.discos) ? d.discos : [] })))
        .catch(si_vivo(() => despachar({ tipo: "unidades", unidades: [] })));
    C.discos_fisicos(false)
      .then(si_vivo((l) => despachar({ tipo: "fisicos", fisicos: Array.isArray(l) ? l : [] })))
      .catch(si_vivo(() => despachar({ tipo: "fisicos", fisicos: [] })));
    // Moves a killed run left unproven: offered to go on from here.
    C.historial()
      .then(si_vivo((h) => despachar({ tipo: "historial", historial: Array.isArray(h) ? h : [] })))
      .catch(() => undefined);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const pedir = opciones_que_faltan(e);
  useEffect(() => {
    if (pedir === null) return;
    despachar({ tipo: "opciones_pedidas", numero: pedir });
    C.mudanza_opciones(pedir)
      .then(si_vivo((v) => despachar({ tipo: "opciones", numero: pedir, valor: leer_opciones(v) })))
      .catch(si_vivo((x) => despachar({ tipo: "opciones_fallo", numero: pedir, error: error_text(x) })));
  }, [pedir]);

  useEffect(() => {
    if (!e.corriendo) return;
    const i = setInterval(() => despachar({ tipo: "reloj", ahora: Date.now() }), 500);
    return () => clearInterval(i);
  }, [e.corriendo]);

  const marco = estado_para_el_marco(e);
  useEffect(() => {
    if (marco) m.publish_operation_state(id, marco);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [marco?.titulo, marco?.listo, Math.round((marco?.fraccion ?? 0) * 100), marco?.falta === undefined ? -1 : Math.round(marco.falta)]);

  const unidades_ = e.unidades ?? [];
  const elecciones = e.fisicos ? disk_choices(e.fisicos, unidades_) : [];
  const origen_elegido = elecciones.find((x) => x.numero === e.origen) ?? null;
  const destinos = destination_choices(elecciones, e.origen, unidades_);
  const destino = destinos.find((u) => u.letra === e.destino) ?? null;
  const nombre_destino = destino ? nombre_unidad(destino) : "—";
  const envio = a_enviar(e);
  const entra = destino ? fits(destino.libre, envio.bytes) : false;

  // `retomada`: an interrupted move's own drive, in move mode.
  const correr = async (carpetas: string[], tam: number, retomada?: string) => {
    const s = actual.current;
    const letra = retomada ?? s.destino;
    if (!letra || carpetas.length === 0 || s.corriendo) return;
    const modo = retomada ? "mover" : s.modo;
    if (retomada) despachar({ tipo: "retomar", letra: retomada });
    despachar({ tipo: "empezar", carpetas, tam, ahora: Date.now() });
    try {
      const r = await C.mudanza_pasar(
        carpetas,
        letra,
        modo,
        si_vivo((c: ActionProgress) => despachar({ tipo: "avance", carga: c, ahora: Date.now() })),
        si_vivo((c: MoveDetail) => despachar({ tipo: "detalle", carga: c })),
        si_vivo((c: NewDiskMoveFolder) => despachar({ tipo: "carpeta", carga: c })),
      );
      if (vivo.current) despachar({ tipo: "respuesta", resultado: leer_resultado(r) });
    } catch (x) {
      if (vivo.current) despachar({ tipo: "fallo", error: error_text(x) });
    }
  };
  const parar = (como: "pausa" | "cancelar") => {
    const s = actual.current;
    if (!s.corriendo || s.parada !== "") return;
    despachar({ tipo: "parar", como });
    // The pause names the folder on screen: the program may have begun the next one already.
    (como === "pausa" ? C.pausar_mover(s.carpeta?.n) : C.cancelar_accion()).catch(() => undefined);
  };

  const cerrar = e.corriendo ? undefined : quitar;
  const titulo = t("Pasar todo al disco nuevo");
  return (
    <Dialogo etiqueta={titulo} titulo={titulo} cerrar={cerrar} clase="dialogo-mudanza">
      <ol className="pasos-mudanza">
        {PASOS.map((p, i) => (
          <li key={p} className={i + 1 < e.paso ? "hecho" : i + 1 === e.paso ? "actual" : undefined} aria-current={i + 1 === e.paso ? "step" : undefined}>
            {`${i + 1}. ${t(p)}`}
          </li>
        ))}
      </ol>
      {e.error && (
        <p className="error-mudanza" role="alert">
          {e.error}
        </p>
      )}
      {e.paso === 1 && e.interrumpidas.length > 0 && (
        <ul className="resultado-mudanza">
          {e.interrumpidas.map((m) => (
            <li key={m.id}>
              <span className="nombre-largo">
                <b>{m.nombres.join(", ")}</b>
                <small>{t("Hacia {destino}", { destino: m.letra })}</small>
              </span>
              <button type="button" className="boton" onClick={() => correr(m.carpetas, m.bytes, m.letra)}>
                {t("Se interrumpió: Seguir")}
              </button>
            </li>
          ))}
        </ul>
      )}
      {e.paso === 1 && <Paso1 e={e} elecciones={elecciones} destinos={destinos} origen_elegido={origen_elegido} despachar={despachar} quitar={quitar} />}
      {e.paso === 2 && (
        <section aria-labelledby="mudanza-paso2">
          <h3 id="mudanza-paso2">{t("¿Qué pasas a {disco}?", { disco: nombre_destino })}</h3>
          {e.opciones?.error && <p className="error-mudanza">{e.opciones.error}</p>}
          {!e.opciones?.valor && !e.opciones?.error && <EstimatedProgressBar etiqueta={t("Midiendo tus carpetas…")} esperado={6000} />}
          {e.opciones?.valor && e.opciones.valor.carpetas.length === 0 && <p>{t("Este disco no tiene carpetas tuyas para pasar: sólo tiene el sistema y programas, que se reinstalan.")}</p>}
          {e.opciones?.valor && e.opciones.valor.carpetas.length > 0 && (
            <ul className="carpetas-mudanza">
              {e.opciones.valor.carpetas.map((c) => {
                const dentro = !e.fuera.has(c.ruta);
                const partes = [c.ruta, plural_text(c.archivos, "{n} archivo", "{n} archivos")];
                if (c.en_la_nube > 0) partes.push(t("{tam} sólo en la nube (no se copia)", { tam: format_size_text(c.en_la_nube) }));
                if (c.solo_copiar) partes.push(t("está en la nube: sólo se copia"));
                return (
                  <li key={c.ruta} className={dentro ? undefined : "fuera"}>
                    <label>
                      <input type="checkbox" checked={dentro} onChange={(x) => despachar({ tipo: "marcar", ruta: c.ruta, incluida: x.target.checked })} />
                      <span className="nombre-largo">
                        <b>{c.nombre}</b>
                        <small title={c.ruta}>{partes.join(PUNTO)}</small>
                      </span>
                      <span className="cifra">{format_size_text(c.bytes)}</span>
                    </label>
                  </li>
                );
              })}
            </ul>
          )}
          {e.opciones?.valor && e.opciones.valor.carpetas.length > 0 && (
            <p className="cuenta-mudanza">
              {t("Elegido: {tam}", { tam: format_size_text(carpetas_elegidas(e).reduce((s, c) => s + c.bytes, 0)) })}
              {destino && (
                <>
                  {PUNTO}
                  <span className={fits(destino.libre, carpetas_elegidas(e).reduce((s, c) => s + c.bytes, 0)) ? "tono-seguro" : "tono-cuidado"}>
                    {fits(destino.libre, carpetas_elegidas(e).reduce((s, c) => s + c.bytes, 0))
                      ? t("Entra: {disco} tiene {libre} libres", { disco: nombre_destino, libre: format_size_text(destino.libre) })
                      : t("No entra: {disco} tiene {libre} libres", { disco: nombre_destino, libre: format_size_text(destino.libre) })}
                  </span>
                </>
              )}
            </p>
          )}
          {(e.opciones?.valor?.es_sistema ?? origen_elegido?.es_sistema) && <p className="ayuda">{t("Windows, los programas y sus datos (AppData) no están en la lista: se reinstalan en el disco nuevo.")}</p>}
          <div className="modal-acciones">
            <button type="button" className="boton" onClick={() => despachar({ tipo: "paso", paso: 1 })}>
              {t("Atrás")}
            </button>
            <button type="button" className="boton prim" disabled={!e.opciones?.valor || carpetas_elegidas(e).length === 0} onClick={() => despachar({ tipo: "paso", paso: 3 })}>
              {t("Siguiente")}
            </button>
          </div>
        </section>
      )}
      {e.paso === 3 && (
        <section aria-labelledby="mudanza-paso3">
          <h3 id="mudanza-paso3">{t("¿Copiar o mover?")}</h3>
          <fieldset className="opciones-mudanza">
            <legend className="solo-lectores">{t("¿Copiar o mover?")}</legend>
            <label>
              <input type="radio" name="modo-mudanza" checked={e.modo === "copiar"} onChange={() => despachar({ tipo: "modo", modo: "copiar" })} />{" "}
              <b>
                {t("Copiar")}
                {e.fallando ? `${PUNTO}${t("recomendado")}` : ""}
              </b>
              <small>{t("El original queda como está. Para un disco que falla: primero tener otra copia, después ver qué hacer con el viejo.")}</small>
            </label>
            <label>
              <input type="radio" name="modo-mudanza" checked={e.modo === "mover"} onChange={() => despachar({ tipo: "modo", modo: "mover" })} /> <b>{t("Mover y dejar un acceso")}</b>
              <small>{t("Libera el disco viejo. En el lugar de antes queda un acceso, así los programas siguen encontrando las carpetas. Se puede deshacer desde el Historial.")}</small>
            </label>
          </fieldset>
          {e.modo === "mover" && envio.enviar.some((c) => c.tipo === "usuario") && (
            <p className="ayuda">
              {t(
                'Tus carpetas de Windows (Documentos, Descargas…) siguen en su lugar: se mueve lo de adentro y queda un acceso por cada subcarpeta. Los archivos sueltos quedan en el disco nuevo, con una nota que dice dónde. Su "Ubicación" de Windows no se cambia: si el disco nuevo es externo y un día no está conectado, Windows dejaría de encontrar la carpeta entera; con los accesos, sólo no abren las subcarpetas movidas. Si igual quieres cambiarla, está en Propiedades > Ubicación de cada carpeta.',
              )}
            </p>
          )}
          {envio.nube.length > 0 && <p className="nota">{nota_nube(envio.nube)}</p>}
          <p className="ayuda">{t("Lo que está sólo en la nube nunca se descarga. Se puede pausar y seguir después sin volver a copiar lo hecho.")}</p>
          <div className="modal-acciones">
            <button type="button" className="boton" onClick={() => despachar({ tipo: "paso", paso: 2 })}>
              {t("Atrás")}
            </button>
            <button
              type="button"
              className="boton prim"
              disabled={envio.enviar.length === 0 || !entra}
              onClick={() =>
                correr(
                  envio.enviar.map((c) => c.ruta),
                  envio.bytes,
                )
              }
            >
              {t(e.modo === "copiar" ? "Copiar {tam} a {disco}" : "Mover {tam} a {disco}", { tam: format_size_text(envio.bytes), disco: destino?.letra ?? "—" })}
            </button>
          </div>
        </section>
      )}
      {e.paso === 4 && <Paso4 e={e} id={id} parar={parar} despachar={despachar} quitar={quitar} seguir={(l) => correr(l, tam_de(e, l))} />}
    </Dialogo>
  );
}

// The size of the folders to continue: what the first run measured of them.
function tam_de(e: Estado, rutas: string[]): number {
  const medidas = new Map((e.opciones?.valor?.carpetas ?? []).map((c) => [c.ruta, c.bytes]));
  return rutas.reduce((s, r) => s + (medidas.get(r) ?? 0), 0);
}

type Despachar = (a: Parameters<typeof reducir>[1]) => void;

function Paso1(props: {
  e: Estado;
  elecciones: ReturnType<typeof disk_choices>;
  destinos: Disco[];
  origen_elegido: ReturnType<typeof disk_choices>[number] | null;
  despachar: Despachar;
  quitar: () => void;
}) {
  const { e, elecciones, destinos, origen_elegido, despachar } = props;
  const destino = destinos.find((u) => u.letra === e.destino) ?? null;
  const modelo_destino = destino ? (e.fisicos?.find((d) => d.particiones.some((p) => (p.letra ?? "").charAt(0).toUpperCase() === destino.letra.charAt(0).toUpperCase()))?.modelo ?? destino.modelo) : null;
  const herramienta = origen_elegido?.es_sistema ? cloning_tool(modelo_destino) : null;
  return (
    <section aria-labelledby="mudanza-paso1">
      <h3 id="mudanza-paso1">{t("¿De qué disco a cuál?")}</h3>
      <p className="ayuda">{t("Se pasan tus datos (carpetas y archivos), no Windows ni los programas: ésos se reinstalan.")}</p>
      {e.fisicos === null || e.unidades === null ? (
        <EstimatedProgressBar etiqueta={t("Mirando tus discos…")} esperado={2000} />
      ) : (
        <>
          <fieldset className="opciones-mudanza">
            <legend>{t("Disco de origen (el viejo)")}</legend>
            {elecciones.map((d) => (
              <label key={d.numero}>
                <input type="radio" name="origen-mudanza" checked={e.origen === d.numero} onChange={() => despachar({ tipo: "origen", numero: d.numero })} /> <b>{d.nombre}</b>{" "}
                <small className="en-linea">{[d.unidades.map((u) => u.letra).join(", "), format_size_text(d.tamano), d.es_sistema ? t("tiene el sistema") : ""].filter(Boolean).join(PUNTO)}</small>
              </label>
            ))}
          </fieldset>
          <fieldset className="opciones-mudanza">
            <legend>{t("Disco nuevo")}</legend>
            {e.origen === null || !origen_elegido ? (
              <p className="ayuda">{t("Elige primero el disco de origen.")}</p>
            ) : destinos.length === 0 ? (
              <p className="nota">{t("No hay otro disco conectado. Conecta el disco nuevo y vuelve a abrir esta ventana.")}</p>
            ) : (
              destinos.map((u) => (
                <label key={u.letra}>
                  <input type="radio" name="destino-mudanza" checked={e.destino === u.letra} onChange={() => despachar({ tipo: "destino", letra: u.letra })} /> <b>{nombre_unidad(u)}</b>{" "}
                  <small className="en-linea">{[t("{libre} libres", { libre: format_size_text(u.libre) }), u.clase === "extraible" ? t("externo") : ""].filter(Boolean).join(PUNTO)}</small>
                </label>
              ))
            )}
          </fieldset>
          {origen_elegido?.es_sistema && (
            <p className="nota">
              {t(
                "Este disco tiene Windows: Quorvane no lo clona. Para cambiar el disco del sistema conviene reinstalar Windows en el nuevo o usar la herramienta de clonado del fabricante del disco nuevo (Samsung Data Migration, Acronis de WD, Crucial o Kingston); Quorvane pasa tus datos.",
              )}{" "}
              {herramienta && (
                <button type="button" className="enlace" onClick={() => abrir_direccion(herramienta.direccion)}>
                  {herramienta.nombre}
                </button>
              )}
            </p>
          )}
        </>
      )}
      <div className="modal-acciones">
        <button type="button" className="boton" onClick={props.quitar}>
          {t("Cancelar")}
        </button>
        <button type="button" className="boton prim" data-principal="" disabled={e.origen === null || !destino} onClick={() => despachar({ tipo: "paso", paso: 2 })}>
          {t("Siguiente")}
        </button>
      </div>
    </section>
  );
}

function Paso4(props: { e: Estado; id: number; parar: (como: "pausa" | "cancelar") => void; despachar: Despachar; quitar: () => void; seguir: (rutas: string[]) => void }) {
  const { e, despachar } = props;
  const hechos = bytes_hechos(e);
  const f = fraction(hechos, e.tam_corrida);
  const resta = falta(e);
  const v = speed(e.ventana);
  const r = e.resultado;
  const seguir = folders_to_continue(r);
  const detenido = e.parada !== "";
  const nube = r ? r.pasos.reduce((s, p) => s + (p.en_la_nube > 0 ? p.en_la_nube : 0), 0) : 0;
  return (
    <section aria-labelledby="mudanza-paso4">
      <h3 id="mudanza-paso4">{titulo_avance(e)}</h3>
      {e.corriendo && (
        <div className="avance-mudanza" aria-live="polite">
          <p className="fase-mudanza">
            <b>{fase_texto(e.detalle)}</b>
            {e.detalle?.destino && <small className="nombre-largo">{t("Hacia {destino}", { destino: e.detalle.destino })}</small>}
          </p>
          <div className="barra-mudanza" role="progressbar" aria-label={t("Avance")} aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(f * 100)}>
            <span style={{ width: `${Math.max(2, f * 100)}%` }} />
          </div>
          <p className="cifra">
            {t("{hechos} de {total} · {pct}", { hechos: format_size_text(hechos), total: format_size_text(e.tam_corrida), pct: format_percent(f) })}
            {PUNTO}
            {format_clock(e.transcurrido)}
          </p>
          <dl className="propiedades-mudanza">
            <dt>{t("Falta")}</dt>
            <dd>{resta !== null && v > 0 ? t("unos {t}", { t: format_duration(resta) }) : t("calculando…")}</dd>
            {(e.detalle?.bytes_retomados ?? 0) > 0 && (
              <>
                <dt>{t("Ya copiado de antes")}</dt>
                <dd className="cifra">{format_size_text(e.detalle!.bytes_retomados)}</dd>
              </>
            )}
          </dl>
          {e.muestras.length > 0 && <GraficoVelocidad muestras={e.muestras} />}
          {e.avance?.actual && (
            <p className="ruta-actual nombre-largo" title={e.avance.actual}>
              {e.avance.actual}
            </p>
          )}
          {e.panel && (
            <fieldset className="parada-mudanza" disabled={detenido}>
              <legend>{t("¿Qué hacemos con lo que ya se copió?")}</legend>
              <p>
                <b>{t("¿Qué hacemos con la carpeta en curso?")}</b>
              </p>
              <p className="ayuda">{t("Las carpetas que ya terminaron quedan como están.")}</p>
              <button type="button" className="boton ancho" onClick={() => props.parar("pausa")}>
                <b>{t("Pausar y seguir después")}</b>
                <small>{t("Lo copiado queda en el disco nuevo. Al seguir, continúa desde ahí sin volver a copiarlo.")}</small>
              </button>
              <button type="button" className="boton ancho" onClick={() => props.parar("cancelar")}>
                <b>{t("Cancelar esta carpeta")}</b>
                <small>{t("Se borra lo que se copió de esta carpeta. El original no se tocó.")}</small>
              </button>
              <button type="button" className="boton ancho" onClick={() => despachar({ tipo: "panel", abierto: false })}>
                <b>{t("Seguir")}</b>
                <small>{t("No pasa nada: sigue donde está.")}</small>
              </button>
            </fieldset>
          )}
          <div className="modal-acciones">
            <SeguirEnSegundoPlano id={props.id} />
            <button type="button" className="boton" disabled={detenido} onClick={() => despachar({ tipo: "panel", abierto: true })}>
              {detenido ? t("Deteniendo…") : t("Pausar o cancelar")}
            </button>
          </div>
        </div>
      )}
      {!e.corriendo && (
        <>
          {r && (
            <ul className="resultado-mudanza">
              {r.pasos.map((p) => {
                const fila = fila_paso(p);
                return (
                  <li key={p.ruta}>
                    <span className="nombre-largo">
                      <b title={p.ruta}>{p.nombre}</b>
                      <small>{fila.detalle}</small>
                    </span>
                    <span className={`insignia-mudanza tono-${fila.tono}`}>{fila.insignia}</span>
                    <span className="cifra">{format_size_text(p.bytes)}</span>
                  </li>
                );
              })}
            </ul>
          )}
          {nube > 0 && <p className="ayuda">{t("{tam} están sólo en la nube y no se copiaron: ya están a salvo allá.", { tam: format_size_text(nube) })}</p>}
          {r?.accion && <p className="ayuda">{t('Lo movido se puede devolver con "Deshacer" en el Historial.')}</p>}
          {r && r.modo === "copiar" && r.pasos.some((p) => p.estado === "hecho") && (
            <p className="ayuda">{t("Los originales quedaron como estaban. Cuando confirmes que todo está en el disco nuevo, decide qué hacer con el viejo.")}</p>
          )}
          <div className="modal-acciones">
            {r && (
              <button type="button" className="boton" onClick={() => C.abrir(r.carpeta).catch(() => undefined)}>
                {t("Abrir el disco nuevo")}
              </button>
            )}
            {seguir.length > 0 && (
              <button type="button" className="boton" onClick={() => props.seguir(seguir)}>
                {t("Seguir ({n})", { n: format_integer(seguir.length) })}
              </button>
            )}
            <button type="button" className="boton prim" data-principal="" onClick={props.quitar}>
              {t("Cerrar")}
            </button>
          </div>
        </>
      )}
    </section>
  );
}
