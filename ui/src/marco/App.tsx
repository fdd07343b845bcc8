// The application: the frame (rail, content, view stack, toasts, dialogs,
// background operations); its start sequence and life-long effects are the
// hooks of `arranque.ts`.
import { Suspense, startTransition, useCallback, useEffect, useMemo, useRef } from "react";
import { flushSync } from "react-dom";
import * as C from "../cliente/comandos";
import { texto_error } from "../cliente/puente";
import type { Ajustes, Hallazgo, Inicio } from "../cliente/tipos";
import { cargar_idioma, idioma_listo, set_interface_language, t, translate_with_elements } from "../textos/idioma";
import { format_size_text, format_date_time, plural_text } from "../textos/formatos";
import { path_inside_folder } from "../textos/rutas";
import { action_in_language, finding_in_language } from "../textos/guardados";
import { ContextoMarco, type ConstructorPanel, type EstadoOperacion, type Marco, type Vista, useBackHandler } from "./contexto";
import { texto_deshecho, texto_resultado } from "./avisos";
import { estado_inicial, operacion_sin_terminar, useEstadoApp } from "./estado";
import { avisar_fallo, sin_aviso } from "./fallos";
import { ColaAjustes } from "./guardado";
import { Riel } from "./Riel";
import { Chips } from "./Operaciones";
import { EstimatedProgressBar } from "./widgets";
import { Pantalla, empezar_pantalla, pantalla_lista } from "../pantallas/registro";
import { elegidos, lugares_de } from "../pantallas/inicio/lugares";
import { UpdateBanner } from "../dialogos/Banner";
import { AboutDialog, SupportDialog } from "../dialogos/AcercaDe";
import { GuiaBienvenida, PreguntaAnalisis, PreguntaCierre } from "../dialogos/Arranque";
import { leer_tema } from "./tema";
import { precargar_en_reposo } from "./diferidas";
import { Resguardo } from "./Resguardo";
import { focus_heading_if_lost } from "./escape";
import {
  es_lista,
  forma_inicio,
  forma_resumen,
  useCambioDePantalla,
  useDatosDeInicio,
  useEsperarInicio,
  useLugaresAnteriores,
  usePantallaPedida,
  usePantallaPendiente,
  usePreguntaCierre,
  useReglasWeb,
  useAislamientoModal,
  useAvisos,
  useTema,
  useTrasLosAjustes,
} from "./arranque";

// How long a change of screen waits for the new screen's script and first
// read before it goes on as a transition (the rest follows as it comes).
const ESPERA_PANTALLA_MS = 100;

// Safe and review sums of the rail's summary line.
export function resumen_riel(hallazgos: readonly Hallazgo[]): { seguro: number; revisar: number } {
  let seguro = 0;
  let revisar = 0;
  for (const h of hallazgos) {
    if (!h.items?.length) continue;
    if (h.riesgo === "seguro" && ["papelera", "nube", "config", "comprimir", "sistema"].includes(h.accion)) seguro += h.local ?? 0;
    if (h.riesgo !== "seguro" && h.accion !== "abrir") revisar += h.local ?? 0;
  }
  return { seguro, revisar };
}

// The roots an analysis with no explicit choice covers: the start screen's
// chosen places, so a path differing only in case or a trailing backslash is
// the same place, and a Google Drive drive's root is not also a cloud folder.
export function seleccion_por_defecto(ajustes: Ajustes, inicio: Inicio): string[] {
  return elegidos(lugares_de(inicio), ajustes.seleccion ?? []).map((l) => l.ruta);
}

// `alMarco` hands the frame's operations to a test.
export function App({ alMarco }: { alMarco?: (m: Marco) => void } = {}) {
  const { estado, despachar, leer } = useEstadoApp(() => estado_inicial(leer_tema()));
  const { pantalla, fase, inicio, aspectos, historial, version, ajustes, resultado, progreso, contador, anteriores, aviso, deshaciendo } = estado;
  const { errorAnalisis, dialogo, operaciones, tema, errorInicio, reintento, pendiente, carpetaPendiente, cierre, anclada } = estado;

  // The held analysis and the history as the screens show them: their stored
  // texts in the language chosen now, whichever was current when they were made.
  const idioma = ajustes?.idioma;
  // The translation reads the chosen language from its own state, so the
  // language is a dependency the callbacks do not name.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const resultadoVisto = useMemo(() => resultado && { ...resultado, hallazgos: resultado.hallazgos.map(finding_in_language) }, [resultado, idioma]);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const historialVisto = useMemo(() => historial.map(action_in_language), [historial, idioma]);

  const finAnalisis = useRef<(() => void) | null>(null);
  const siguienteOp = useRef(1);
  const contenido = useRef<HTMLElement>(null);
  const boton_deshacer = useRef<HTMLButtonElement>(null);

  // A focus left on nothing (the guide closed, the analysis screen gave way
  // to its results) goes to the content, so the next Tab starts there.
  const foco_perdido_al_contenido = useCallback(() => {
    const a = document.activeElement;
    if (a && a !== document.body) return;
    // A notice that can undo what just happened comes first.
    (boton_deshacer.current ?? contenido.current)?.focus({ preventScroll: true });
  }, []);
  // The guide gives its focus back to what had it, nothing at the first start:
  // after that, once the page is no longer inert.
  const guia_vista = !!ajustes?.guia_vista;
  useEffect(() => {
    let id = 0;
    const t = setTimeout(() => (id = requestAnimationFrame(foco_perdido_al_contenido)), 0);
    return () => {
      clearTimeout(t);
      cancelAnimationFrame(id);
    };
  }, [pantalla, fase, guia_vista, foco_perdido_al_contenido]);

  // A record in a language whose dictionary is not here yet waits for it, so
  // no frame mixes two languages; a later record overtakes a waiting one.
  const vezAjustes = useRef(0);
  const poner_ajustes = useCallback(
    (a: Ajustes | null) => {
      const vez = ++vezAjustes.current;
      const aplicar = () => {
        if (vez !== vezAjustes.current) return;
        if (a) set_interface_language(a.idioma);
        despachar({ tipo: "ajustes", ajustes: a });
      };
      if (!a || idioma_listo(a.idioma)) aplicar();
      else void cargar_idioma(a.idioma).then(aplicar);
    },
    [despachar],
  );
  const cola = useMemo(() => new ColaAjustes(null, C.guardar_ajustes, poner_ajustes), [poner_ajustes]);

  const { mostrar_aviso, retener: retener_aviso } = useAvisos(aviso, despachar);
  // A toast that can undo takes the focus the page loses as it appears (the
  // card applied by keyboard and its dialog are gone), so its "Deshacer" is
  // one key away. Only in its first moments: later the user's own click wins.
  useEffect(() => {
    if (aviso?.deshacer === undefined) return;
    const mirar = () => {
      const a = document.activeElement;
      if (!a || a === document.body || a === contenido.current) boton_deshacer.current?.focus();
    };
    mirar();
    const cada = setInterval(mirar, 100);
    const fin = setTimeout(() => clearInterval(cada), 1500);
    return () => {
      clearInterval(cada);
      clearTimeout(fin);
    };
  }, [aviso]);

  // A change of screen is a transition: while a screen's script is still on
  // its way the one shown stays, instead of an empty fallback that React
  // then holds for its reveal throttle (300 ms) after the script is in.
  // A screen with a first read keeps the one shown until its script and that
  // read are in (at most a moment) and is then drawn at once: a transition's
  // render yields to the browser every few milliseconds, and each frame drawn
  // meanwhile is one more of the old screen.
  const cambios = useRef(0);
  const navigate_to = useCallback(
    (clave: Vista) => {
      const n = ++cambios.current;
      const ir = () => despachar({ tipo: "ir", clave });
      const espera = empezar_pantalla(clave);
      if (!espera) return startTransition(ir);
      void Promise.race([espera.catch(() => undefined), new Promise((listo) => setTimeout(listo, ESPERA_PANTALLA_MS))]).then(() => {
        if (n !== cambios.current) return;
        if (pantalla_lista(clave)) flushSync(ir);
        else startTransition(ir);
      });
    },
    [despachar],
  );
  useBackHandler(() => {
    if (!leer().pila.length) return false;
    cambios.current++;
    startTransition(() => despachar({ tipo: "atras" }));
    return true;
  }, true);

  // Fresher drive figures after an action; the old ones stay when the call fails.
  const refresh_drive_list = useCallback(() => {
    C.inicio()
      .then(forma_inicio)
      .then((d) => despachar({ tipo: "discos_frescos", inicio: d }))
      .catch(sin_aviso);
  }, [despachar]);

  // History is asked again on its own screen; a failed ask keeps the list shown.
  const pedir_historial = useCallback(() => {
    C.historial()
      .then((h) => es_lista(h) && despachar({ tipo: "historial", historial: h }))
      .catch(sin_aviso);
  }, [despachar]);

  // Background operations
  const show_unfinished_operation = useCallback(() => {
    const o = operacion_sin_terminar(leer());
    if (!o) return false;
    despachar({ tipo: "operacion_mostrar", id: o.id });
    return true;
  }, [despachar, leer]);
  const open_background_operation = useCallback(
    (constructor: ConstructorPanel) => {
      const abierta = operacion_sin_terminar(leer());
      if (abierta) {
        despachar({ tipo: "operacion_mostrar", id: abierta.id });
        return abierta.id;
      }
      const id = siguienteOp.current++;
      const quitar = () => despachar({ tipo: "operacion_quitar", id });
      despachar({ tipo: "operacion_nueva", operacion: { id, panel: constructor(quitar, id), oculta: false, estado: null } });
      return id;
    },
    [despachar, leer],
  );
  const publish_operation_state = useCallback(
    (id: number, e: EstadoOperacion | null) => despachar({ tipo: "operacion_estado", id, estado: e }),
    [despachar],
  );
  const ocultar_operacion = useCallback((id: number) => despachar({ tipo: "operacion_ocultar", id }), [despachar]);

  // Analysis
  const request_analysis = useCallback(
    (raices?: string[] | null, completo = false) => {
      const v = leer();
      if (!v.ajustes || !v.inicio) return;
      if (show_unfinished_operation()) return;
      despachar({ tipo: "analisis_empieza" });
      const lista = raices && raices.length ? raices : seleccion_por_defecto(v.ajustes, v.inicio);
      finAnalisis.current?.();
      finAnalisis.current = null;
      const excluidas = (v.ajustes.excluidas ?? []).filter((e) => lista.some((r) => path_inside_folder(e, r)));
      let vivaEsta = true;
      const terminar = () => {
        vivaEsta = false;
        finAnalisis.current?.();
        finAnalisis.current = null;
      };
      C.analizar(lista, excluidas, v.ajustes.apagados ?? [], {
        progreso: (p) => vivaEsta && despachar({ tipo: "progreso", progreso: p }),
        terminado: (r) => {
          if (!vivaEsta) return;
          terminar();
          const resumen = forma_resumen(r);
          if (!resumen) {
            const error = t("La respuesta de {orden} no tiene la forma esperada.", { orden: "terminado" });
            despachar({ tipo: "analisis_falla", error, volver: "anterior" });
            return;
          }
          despachar({ tipo: "analisis_termina", resumen });
          if (resumen.incremental && !resumen.cancelado) {
            mostrar_aviso(
              plural_text(
                resumen.incremental.cambios,
                "Se leyeron sólo los cambios desde el análisis del {fecha}: cambió {n} archivo o carpeta.",
                "Se leyeron sólo los cambios desde el análisis del {fecha}: cambiaron {n} archivos y carpetas.",
                { fecha: format_date_time(resumen.incremental.desde) },
              ),
            );
          }
        },
        error: (texto) => {
          if (!vivaEsta) return;
          terminar();
          despachar({ tipo: "analisis_falla", error: texto, volver: "inicio" });
        },
      }, completo)
        .then((fin) => {
          if (vivaEsta) finAnalisis.current = fin;
          else fin();
        })
        .catch((e) => {
          vivaEsta = false;
          despachar({ tipo: "analisis_falla", error: texto_error(e), volver: "anterior" });
        });
    },
    [despachar, leer, mostrar_aviso, show_unfinished_operation],
  );
  useEffect(() => () => finAnalisis.current?.(), []);

  const report_action_result = useCallback<Marco["report_action_result"]>(
    (entrada, fallidos, detenido, lote, aviso) => {
      pedir_historial();
      refresh_drive_list();
      const a = texto_resultado(entrada, fallidos, detenido, lote, aviso);
      if (a) mostrar_aviso(a.texto, a.deshacer);
    },
    [mostrar_aviso, pedir_historial, refresh_drive_list],
  );

  // An undo takes away the button that had the focus (the toast's, the
  // row's): once it is over, a focus left on nothing goes to the screen's
  // heading, so Tab goes on from the screen and not from the page's start.
  const foco_tras_deshacer = useRef(false);
  useEffect(() => {
    if (deshaciendo !== null || !foco_tras_deshacer.current) return;
    foco_tras_deshacer.current = false;
    focus_heading_if_lost(contenido.current);
  }, [deshaciendo]);

  const undo_entry = useCallback(
    (id: number) => {
      foco_tras_deshacer.current = true;
      despachar({ tipo: "deshaciendo", id });
      C.deshacer(id)
        .then((r) => {
          if (es_lista(r?.historial)) despachar({ tipo: "historial", historial: r.historial });
          refresh_drive_list();
          mostrar_aviso(
            texto_deshecho({
              recuperados: r?.recuperados ?? 0,
              fallidos: es_lista(r?.fallidos) ? r.fallidos : [],
              historial: [],
              ...(typeof r?.aviso === "string" ? { aviso: r.aviso } : {}),
            }),
          );
        })
        .catch((e) => mostrar_aviso(e instanceof Error ? e.message : String(e)))
        .finally(() => despachar({ tipo: "deshaciendo", id: null }));
    },
    [despachar, mostrar_aviso, refresh_drive_list],
  );

  const save_settings_change = useCallback((parte: Partial<Ajustes>) => cola.cambiar(parte), [cola]);

  const replace_finding = useCallback((h: Hallazgo | null, id: string) => despachar({ tipo: "hallazgo", hallazgo: h, id }), [despachar]);

  const marco: Marco = useMemo(
    () => ({
      navigate_to,
      open_background_operation,
      show_unfinished_operation,
      publish_operation_state,
      ocultar_operacion,
      request_analysis,
      report_action_result,
      undo_entry,
      save_settings_change,
      replace_finding,
      refresh_drive_list,
      mostrar_aviso: (x: string) => mostrar_aviso(x),
    }),
    [navigate_to, open_background_operation, show_unfinished_operation, publish_operation_state, ocultar_operacion, request_analysis, report_action_result, undo_entry, save_settings_change, replace_finding, refresh_drive_list, mostrar_aviso],
  );

  useEffect(() => {
    alMarco?.(marco);
  }, [alMarco, marco]);

  useAislamientoModal();
  usePreguntaCierre(despachar);
  useDatosDeInicio(reintento, cola, despachar, poner_ajustes, pedir_historial);
  usePantallaPedida(despachar);
  const esperarInicio = useEsperarInicio(inicio, leer);
  useTrasLosAjustes(ajustes !== null, leer, despachar, cola, request_analysis, esperarInicio);
  useReglasWeb(leer);
  useLugaresAnteriores(resultado, despachar);
  const listo = inicio !== null && ajustes !== null;
  useEffect(() => {
    if (listo) precargar_en_reposo();
  }, [listo]);
  usePantallaPendiente(listo, pendiente, resultado, navigate_to, despachar);
  useCambioDePantalla(pantalla, contenido, pedir_historial);
  useTema(tema);

  const volver_al_anterior = useCallback(() => {
    if (show_unfinished_operation()) return;
    C.volver_al_anterior()
      .then((r) => {
        const s = forma_resumen(r);
        if (s) despachar({ tipo: "resultado", resumen: s, listo: "si" });
      })
      .catch((e) => mostrar_aviso(t("No se pudo: {error}", { error: texto_error(e) })));
  }, [despachar, mostrar_aviso, show_unfinished_operation]);

  const cerrar_guia = () => cola.cambiar({ guia_vista: true }).catch(avisar_fallo);

  const paneles = (
    <div className="paneles-fondo">
      {operaciones.map((o) => (
        <div key={o.id} hidden={o.oculta}>
          {o.panel}
        </div>
      ))}
    </div>
  );

  const pregunta_cierre = cierre && (
    <PreguntaCierre titulos={cierre} cerrar_igual={() => C.cerrar_igual().catch(avisar_fallo)} seguir={() => despachar({ tipo: "cierre", titulos: null })} />
  );

  if (!listo) {
    return (
      <ContextoMarco.Provider value={marco}>
        <div className="cargando">
          <div className="marca marca-grande">
            <img src="/logo.png" width={44} height={44} alt="" aria-hidden="true" />
            <span>Quorvane</span>
          </div>
          {errorInicio !== null ? (
            <div className="error tarjeta" role="alert">
              <p>{t("No se pudieron leer tus discos o tus ajustes: {motivo}", { motivo: errorInicio })}</p>
              <button type="button" className="boton prim" onClick={() => despachar({ tipo: "reintentar" })}>
                {t("Volver a intentar")}
              </button>
            </div>
          ) : (
            <EstimatedProgressBar etiqueta={t("Leyendo tus discos y tus ajustes…")} esperado={5000} />
          )}
        </div>
      </ContextoMarco.Provider>
    );
  }

  const { seguro, revisar } = resumen_riel(resultado?.hallazgos ?? []);
  const resumenLinea =
    resultado && fase !== "analizando"
      ? seguro > 0 || revisar === 0
        ? translate_with_elements("{tam} para liberar sin riesgo", { tam: <b className="cifra">{format_size_text(seguro)}</b> })
        : translate_with_elements("{tam} para revisar", { tam: <b className="cifra">{format_size_text(revisar)}</b> })
      : null;

  return (
    <ContextoMarco.Provider value={marco}>
      <div className="app" key={ajustes!.idioma}>
        <a
          className="saltar"
          href="#contenido"
          onClick={(e) => {
            e.preventDefault();
            contenido.current?.focus();
          }}
        >
          {t("Saltar al contenido")}
        </a>
        <Riel
          pantalla={pantalla}
          fase={fase}
          hayResultado={!!resultado}
          hallazgosConItems={resultado?.hallazgos.filter((h) => h.items?.length).length ?? 0}
          resumen={resumenLinea}
          historial={historial.length}
          version={version}
          tema={tema}
          cambiar_tema={() => despachar({ tipo: "tema_cambia" })}
          abrir={(d) => despachar({ tipo: "dialogo", dialogo: d })}
          chips={<Chips operaciones={operaciones} mostrar={(id) => despachar({ tipo: "operacion_mostrar", id })} />}
        />
        <main className="contenido" ref={contenido} id="contenido" tabIndex={-1}>
          <UpdateBanner version={version} />
          {errorAnalisis && (
            <div className="error banner-error" role="alert">
              <span>{errorAnalisis}</span>
              <button type="button" className="boton fantasma chico" aria-label={t("Cerrar")} onClick={() => despachar({ tipo: "error_analisis_fuera" })}>
                ×
              </button>
            </div>
          )}
          <Resguardo clave={pantalla}>
            <Suspense fallback={<section className="vista" aria-busy="true" />}>
              <Pantalla
                pantalla={pantalla}
                fase={fase}
                inicio={inicio!}
                ajustes={ajustes!}
                aspectos={aspectos}
                historial={historialVisto}
                deshaciendo={deshaciendo}
                resultado={resultadoVisto}
                progreso={progreso}
                contador={contador}
                anteriores={anteriores}
                volver_al_anterior={volver_al_anterior}
                anclada={anclada}
              />
            </Suspense>
          </Resguardo>
        </main>
        {aviso && (
          <div
            className="aviso"
            role="status"
            key={aviso.vez}
            onFocus={() => retener_aviso(true)}
            onBlur={(e) => !e.currentTarget.contains(e.relatedTarget as Node | null) && retener_aviso(false)}
            onMouseEnter={() => retener_aviso(true)}
            onMouseLeave={() => retener_aviso(false)}
          >
            <span>{aviso.texto}</span>
            {aviso.deshacer !== undefined && (
              <button
                type="button"
                className="boton chico"
                ref={boton_deshacer}
                disabled={deshaciendo === aviso.deshacer}
                aria-busy={deshaciendo === aviso.deshacer}
                onClick={() => undo_entry(aviso.deshacer!)}
              >
                {deshaciendo === aviso.deshacer ? t("Deshaciendo…") : t("Deshacer")}
              </button>
            )}
            <button type="button" className="boton fantasma chico" aria-label={t("Cerrar")} onClick={() => despachar({ tipo: "aviso_fuera" })}>
              ×
            </button>
          </div>
        )}
        {dialogo === "acerca" && <AboutDialog version={version} cerrar={() => despachar({ tipo: "dialogo", dialogo: null })} />}
        {dialogo === "apoyo" && <SupportDialog cerrar={() => despachar({ tipo: "dialogo", dialogo: null })} />}
        {carpetaPendiente && (
          <PreguntaAnalisis
            carpeta={carpetaPendiente}
            detener={() => {
              const c = carpetaPendiente;
              despachar({ tipo: "carpeta_pendiente", carpeta: null });
              request_analysis([c]);
            }}
            seguir={() => despachar({ tipo: "carpeta_pendiente", carpeta: null })}
          />
        )}
        {!ajustes!.guia_vista && <GuiaBienvenida cerrar={cerrar_guia} />}
        {pregunta_cierre}
      </div>
      {paneles}
    </ContextoMarco.Provider>
  );
}
