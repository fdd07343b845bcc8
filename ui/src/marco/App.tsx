// The application: the frame (rail, content, view stack, toasts, dialogs,
// background operations) and the start sequence.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import * as C from "../cliente/comandos";
import { texto_error } from "../cliente/puente";
import type { Accion, Ajustes, Aspecto, Hallazgo, Inicio, Progreso, Resumen } from "../cliente/tipos";
import { set_interface_language, t, translate_with_elements } from "../textos/idioma";
import { format_size_text, format_date_time, plural_text } from "../textos/formatos";
import { path_inside_folder } from "../textos/rutas";
import { ContextoMarco, type ConstructorPanel, type EstadoOperacion, type Marco, type Vista, useBackHandler } from "./contexto";
import { empujar } from "./pila";
import { texto_deshecho, texto_resultado, type Aviso } from "./avisos";
import { ColaAjustes } from "./guardado";
import { vigilar_modales } from "./escape";
import { Riel } from "./Riel";
import { Chips } from "./Operaciones";
import { EstimatedProgressBar } from "./widgets";
import { Pantalla } from "../pantallas/registro";
import { elegidos, lugares_de } from "../pantallas/inicio/lugares";
import { UpdateBanner } from "../dialogos/Banner";
import { AboutDialog, SupportDialog } from "../dialogos/AcercaDe";
import { GuiaBienvenida, PreguntaAnalisis, PreguntaCierre } from "../dialogos/Arranque";
import { schedule_web_rule_updates } from "../informes/reglas_web";
import { leer_tema, poner_tema, type Tema } from "./tema";

export type Fase = "inicio" | "analizando" | "listo";
const PEDIBLES = ["sugerencias", "discos", "evolucion", "historial", "analizar"];
const VIDA_AVISO = 9000;

interface Operacion {
  id: number;
  panel: ReactNode;
  oculta: boolean;
  estado: EstadoOperacion | null;
}

const es_lista = (v: unknown): v is unknown[] => Array.isArray(v);
function forma_inicio(v: unknown): Inicio {
  const o = v as Inicio;
  if (!o || typeof o !== "object" || !es_lista(o.discos) || !es_lista(o.nubes)) {
    throw new Error(t("La respuesta de {orden} no tiene la forma esperada.", { orden: "inicio" }));
  }
  return o;
}
function forma_ajustes(v: unknown): Ajustes {
  const o = v as Ajustes;
  if (!o || typeof o !== "object" || Array.isArray(o) || typeof o.idioma !== "string") {
    throw new Error(t("La respuesta de {orden} no tiene la forma esperada.", { orden: "obtener_ajustes" }));
  }
  return o;
}
const forma_resumen = (v: unknown): Resumen | null =>
  v && typeof v === "object" && es_lista((v as Resumen).hallazgos) ? (v as Resumen) : null;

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
  // Frame state
  const [pantalla, setPantalla] = useState<Vista>("analizar");
  const [fase, setFase] = useState<Fase>("inicio");
  const [inicio, setInicio] = useState<Inicio | null>(null);
  const [aspectos, setAspectos] = useState<Aspecto[]>([]);
  const [historial, setHistorial] = useState<Accion[]>([]);
  const [version, setVersion] = useState<string | null>(null);
  const [ajustes, setAjustesEstado] = useState<Ajustes | null>(null);
  const [resultado, setResultado] = useState<Resumen | null>(null);
  const [progreso, setProgreso] = useState<Progreso | null>(null);
  const [contador, setContador] = useState(0);
  const [anteriores, setAnteriores] = useState<string[] | null>(null);
  const [aviso, setAviso] = useState<(Aviso & { vez: number }) | null>(null);
  const [deshaciendo, setDeshaciendo] = useState<number | null>(null);
  const [errorAnalisis, setErrorAnalisis] = useState<string | null>(null);
  const [dialogo, setDialogo] = useState<"acerca" | "apoyo" | null>(null);
  const [operaciones, setOperaciones] = useState<Operacion[]>([]);
  const [tema, setTema] = useState<Tema>(leer_tema);
  // Start-up state
  const [errorInicio, setErrorInicio] = useState<string | null>(null);
  const [reintento, setReintento] = useState(0);
  const [pendiente, setPendiente] = useState<string | null>(null);
  const [carpetaPendiente, setCarpetaPendiente] = useState<string | null>(null);
  const [cierre, setCierre] = useState<string[] | null>(null);
  const [anclada, setAnclada] = useState<boolean | null>(null);

  // Latest values for callbacks that outlive a render.
  const vivo = useRef({ pantalla, fase, ajustes, inicio, resultado, operaciones });
  vivo.current = { pantalla, fase, ajustes, inicio, resultado, operaciones };
  const finAnalisis = useRef<(() => void) | null>(null);
  const siguienteOp = useRef(1);
  const contenido = useRef<HTMLElement>(null);

  const poner_ajustes = useCallback((a: Ajustes | null) => {
    if (a) set_interface_language(a.idioma);
    vivo.current.ajustes = a;
    setAjustesEstado(a);
  }, []);
  const cola = useMemo(() => new ColaAjustes(null, C.guardar_ajustes, poner_ajustes), [poner_ajustes]);

  const mostrar_aviso = useCallback((texto: string, deshacer?: number) => {
    setAviso((a) => ({ texto, deshacer, vez: (a?.vez ?? 0) + 1 }));
  }, []);
  useEffect(() => {
    if (!aviso) return;
    const id = setTimeout(() => setAviso(null), VIDA_AVISO);
    return () => clearTimeout(id);
  }, [aviso]);

  const ajustar_fase = (clave: string, f: Fase, hay: boolean): Fase => {
    if (clave === "analizar" && f === "listo") return "inicio";
    if ((clave === "sugerencias" || clave === "explorar") && f === "inicio" && hay) return "listo";
    return f;
  };

  // The view stack lives in a ref: only navigation and the back step change it.
  const pila = useRef<string[]>([]);
  const navigate_to = useCallback((clave: Vista) => {
    const v = vivo.current;
    if (clave !== v.pantalla) pila.current = empujar(pila.current, v.pantalla, clave);
    vivo.current.pantalla = clave;
    setPantalla(clave);
    setFase((f) => ajustar_fase(clave, f, !!vivo.current.resultado));
  }, []);

  useBackHandler(() => {
    const sale = pila.current[pila.current.length - 1] as Vista | undefined;
    if (!sale) return false;
    pila.current = pila.current.slice(0, -1);
    vivo.current.pantalla = sale;
    setPantalla(sale);
    setFase((f) => ajustar_fase(sale, f, !!vivo.current.resultado));
    return true;
  }, true);

  const refresh_drive_list = useCallback(() => {
    C.inicio()
      .then(forma_inicio)
      .then((d) => {
        setInicio(d);
        setResultado((r) => (r ? { ...r, discos: r.discos.map((x) => d.discos.find((y) => y.letra === x.letra) ?? x) } : r));
      })
      .catch(() => {});
  }, []);

  const pedir_historial = useCallback(() => {
    C.historial()
      .then((h) => es_lista(h) && setHistorial(h as Accion[]))
      .catch(() => {});
  }, []);

  // Background operations
  const hay_sin_terminar = () => vivo.current.operaciones.find((o) => o.estado && !o.estado.listo);
  const show_unfinished_operation = useCallback(() => {
    const o = hay_sin_terminar();
    if (!o) return false;
    setOperaciones((l) => l.map((x) => (x.id === o.id ? { ...x, oculta: false } : x)));
    return true;
  }, []);
  const open_background_operation = useCallback((constructor: ConstructorPanel) => {
    const abierta = hay_sin_terminar();
    if (abierta) {
      setOperaciones((l) => l.map((x) => (x.id === abierta.id ? { ...x, oculta: false } : x)));
      return abierta.id;
    }
    const id = siguienteOp.current++;
    const quitar = () => setOperaciones((l) => l.filter((x) => x.id !== id));
    const nueva: Operacion = { id, panel: constructor(quitar, id), oculta: false, estado: null };
    vivo.current.operaciones = [...vivo.current.operaciones, nueva];
    setOperaciones((l) => [...l, nueva]);
    return id;
  }, []);
  const publish_operation_state = useCallback((id: number, estado: EstadoOperacion | null) => {
    setOperaciones((l) =>
      l.map((x) => {
        if (x.id !== id) return x;
        if (!estado) return { ...x, estado: null, oculta: false };
        const e: EstadoOperacion = {
          titulo: estado.titulo,
          listo: estado.listo,
          fraccion: estado.fraccion === undefined ? undefined : Math.round(estado.fraccion * 1000) / 1000,
          falta: estado.falta === undefined ? undefined : Math.round(estado.falta),
        };
        const a = x.estado;
        if (a && a.titulo === e.titulo && a.listo === e.listo && a.fraccion === e.fraccion && a.falta === e.falta) return x;
        return { ...x, estado: e };
      }),
    );
  }, []);
  const ocultar_operacion = useCallback((id: number) => {
    setOperaciones((l) => l.map((x) => (x.id === id ? { ...x, oculta: true } : x)));
  }, []);

  // Analysis
  const request_analysis = useCallback(
    (raices?: string[] | null, completo = false) => {
      const v = vivo.current;
      if (!v.ajustes || !v.inicio) return;
      if (show_unfinished_operation()) return;
      setContador((c) => c + 1);
      setErrorAnalisis(null);
      setFase("analizando");
      vivo.current.fase = "analizando";
      vivo.current.pantalla = "analizar";
      setPantalla("analizar");
      setProgreso(null);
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
        progreso: (p) => vivaEsta && setProgreso(p),
        terminado: (r) => {
          if (!vivaEsta) return;
          terminar();
          const resumen = forma_resumen(r);
          if (!resumen) {
            setErrorAnalisis(t("La respuesta de {orden} no tiene la forma esperada.", { orden: "terminado" }));
            setFase(vivo.current.resultado ? "listo" : "inicio");
            return;
          }
          setResultado(resumen);
          vivo.current.resultado = resumen;
          setFase("listo");
          vivo.current.fase = "listo";
          vivo.current.pantalla = "sugerencias";
          setPantalla("sugerencias");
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
          setErrorAnalisis(texto);
          setFase("inicio");
          vivo.current.fase = "inicio";
        },
      }, completo)
        .then((fin) => {
          if (vivaEsta) finAnalisis.current = fin;
          else fin();
        })
        .catch((e) => {
          vivaEsta = false;
          setErrorAnalisis(texto_error(e));
          setFase(vivo.current.resultado ? "listo" : "inicio");
        });
    },
    [mostrar_aviso, show_unfinished_operation],
  );
  useEffect(() => () => finAnalisis.current?.(), []);

  const report_action_result = useCallback<Marco["report_action_result"]>(
    (entrada, fallidos, detenido, lote) => {
      pedir_historial();
      refresh_drive_list();
      const a = texto_resultado(entrada, fallidos, detenido, lote);
      if (a) mostrar_aviso(a.texto, a.deshacer);
    },
    [mostrar_aviso, pedir_historial, refresh_drive_list],
  );

  const undo_entry = useCallback(
    (id: number) => {
      setDeshaciendo(id);
      C.deshacer(id)
        .then((r) => {
          if (es_lista(r?.historial)) setHistorial(r.historial);
          refresh_drive_list();
          mostrar_aviso(texto_deshecho({ recuperados: r?.recuperados ?? 0, fallidos: es_lista(r?.fallidos) ? r.fallidos : [], historial: [] }));
        })
        .catch((e) => mostrar_aviso(e instanceof Error ? e.message : String(e)))
        .finally(() => setDeshaciendo(null));
    },
    [mostrar_aviso, refresh_drive_list],
  );

  const save_settings_change = useCallback((parte: Partial<Ajustes>) => cola.cambiar(parte), [cola]);

  const replace_finding = useCallback((h: Hallazgo | null, id: string) => {
    setResultado((r) => {
      if (!r) return r;
      let lista = r.hallazgos.map((x) => (x.id === id ? h : x)).filter((x): x is Hallazgo => !!x);
      if (!h) lista = lista.filter((x) => x.id !== id);
      lista = lista.filter((x) => x.items?.length || x.pospuestos?.length);
      return { ...r, hallazgos: lista };
    });
  }, []);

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

  // Modal isolation for the life of the frame.
  useEffect(() => vigilar_modales(), []);

  // Start sequence 1: the close question's listener.
  useEffect(() => {
    let fin: (() => void) | null = null;
    let vivo_ = true;
    C.escuchar("cerrar-con-operacion", (c) => setCierre(es_lista(c) ? c.map(String) : [])).then((f) => (vivo_ ? (fin = f) : f()));
    return () => {
      vivo_ = false;
      fin?.();
    };
  }, []);

  // Start sequence 2, again at every retry.
  useEffect(() => {
    setErrorInicio(null);
    let vale = true;
    const fallo = (e: unknown) => vale && setErrorInicio(texto_error(e));
    C.inicio()
      .then(forma_inicio)
      .then((d) => vale && (setInicio(d), (vivo.current.inicio = d)))
      .catch(fallo);
    C.aspectos()
      .then((a) => vale && es_lista(a) && setAspectos(a as Aspecto[]))
      .catch(() => {});
    pedir_historial();
    C.version_aplicacion()
      .then((v) => vale && setVersion(v))
      .catch(() => {});
    C.obtener_ajustes()
      .then(forma_ajustes)
      .then((a) => {
        if (!vale) return;
        cola.tomar(a);
        poner_ajustes(a);
      })
      .catch(fallo);
    return () => {
      vale = false;
    };
  }, [reintento, cola, poner_ajustes, pedir_historial]);

  // Start sequence 4: the requested screen.
  useEffect(() => {
    C.pantalla_pedida()
      .then((p) => typeof p === "string" && PEDIBLES.includes(p) && setPendiente(p))
      .catch(() => {});
    let fin: (() => void) | null = null;
    let vale = true;
    C.escuchar("abrir-pantalla", (carga) => {
      C.ultimo_analisis(true)
        .then((r) => {
          const s = forma_resumen(r);
          if (s) {
            setResultado(s);
            vivo.current.resultado = s;
          }
        })
        .catch(() => {})
        .finally(() => typeof carga === "string" && PEDIBLES.includes(carga) && setPendiente(carga));
    }).then((f) => (vale ? (fin = f) : f()));
    return () => {
      vale = false;
      fin?.();
    };
  }, []);

  // Start sequence 5: once the settings are there.
  const hayAjustes = ajustes !== null;
  useEffect(() => {
    if (!hayAjustes) return;
    const a = vivo.current.ajustes!;
    if (!a.anclar_visto && anclada === null) {
      C.anclada_en_barra()
        .then((si) => {
          setAnclada(!!si);
          if (si) cola.cambiar({ anclar_visto: true }).catch(() => {});
        })
        .catch(() => {});
    }
    C.ultimo_analisis(false)
      .then((r) => {
        const s = forma_resumen(r);
        if (s && !vivo.current.resultado) {
          setResultado(s);
          vivo.current.resultado = s;
          setFase((f) => (f === "inicio" ? "listo" : f));
        }
      })
      .catch(() => {});
    const fines: (() => void)[] = [];
    let vale = true;
    const guardar_fin = (f: () => void) => (vale ? fines.push(f) : f());
    C.carpeta_pedida()
      .then((c) => {
        if (typeof c === "string" && c) esperarInicio(() => request_analysis([c]));
      })
      .catch(() => {})
      .finally(() => {
        C.escuchar("analizar-carpeta", (c) => {
          if (typeof c !== "string" || !c) return;
          if (vivo.current.fase === "analizando") setCarpetaPendiente(c);
          else request_analysis([c]);
        }).then(guardar_fin);
      });
    C.escuchar("bandeja-analizar", () => {
      if (vivo.current.fase !== "analizando") request_analysis(null);
    }).then(guardar_fin);
    return () => {
      vale = false;
      fines.forEach((f) => f());
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [hayAjustes]);

  // A requested folder can arrive before the start data.
  const esperando = useRef<(() => void)[]>([]);
  const esperarInicio = (f: () => void) => (vivo.current.inicio ? f() : esperando.current.push(f));
  useEffect(() => {
    if (!inicio) return;
    const l = esperando.current.splice(0);
    l.forEach((f) => f());
  }, [inicio]);

  // Start sequence 6: the web rule check.
  useEffect(() => schedule_web_rule_updates(() => vivo.current.fase === "analizando"), []);

  // Previous places at start and whenever the result changes.
  const claveResultado = `${resultado?.registro_id ?? ""}|${resultado?.fecha ?? ""}`;
  useEffect(() => {
    C.lugares_anterior()
      .then((l) => setAnteriores(es_lista(l) ? (l as string[]) : null))
      .catch(() => setAnteriores(null));
  }, [claveResultado]);

  // The pending screen.
  const listo = inicio !== null && ajustes !== null;
  useEffect(() => {
    if (!listo || !pendiente) return;
    if (pendiente === "sugerencias" && !resultado) return;
    navigate_to(pendiente as Vista);
    setPendiente(null);
  }, [listo, pendiente, resultado, navigate_to]);

  // Every change of screen scrolls to the top; History is asked again.
  useEffect(() => {
    contenido.current?.scrollTo?.({ top: 0 });
    if (pantalla === "historial") pedir_historial();
  }, [pantalla, pedir_historial]);

  useEffect(() => poner_tema(tema), [tema]);

  const volver_al_anterior = useCallback(() => {
    if (show_unfinished_operation()) return;
    C.volver_al_anterior()
      .then((r) => {
        const s = forma_resumen(r);
        if (s) {
          setResultado(s);
          setFase("listo");
        }
      })
      .catch((e) => mostrar_aviso(t("No se pudo: {error}", { error: texto_error(e) })));
  }, [mostrar_aviso, show_unfinished_operation]);

  const cerrar_guia = () => cola.cambiar({ guia_vista: true }).catch(() => {});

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
    <PreguntaCierre titulos={cierre} cerrar_igual={() => C.cerrar_igual().catch(() => {})} seguir={() => setCierre(null)} />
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
              <button type="button" className="boton prim" onClick={() => setReintento((r) => r + 1)}>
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
        <Riel
          pantalla={pantalla}
          fase={fase}
          hayResultado={!!resultado}
          hallazgosConItems={resultado?.hallazgos.filter((h) => h.items?.length).length ?? 0}
          resumen={resumenLinea}
          historial={historial.length}
          version={version}
          tema={tema}
          cambiar_tema={() => setTema((x) => (x === "oscuro" ? "claro" : "oscuro"))}
          abrir={setDialogo}
          chips={<Chips operaciones={operaciones} mostrar={(id) => setOperaciones((l) => l.map((x) => (x.id === id ? { ...x, oculta: false } : x)))} />}
        />
        <main className="contenido" ref={contenido} id="contenido">
          <UpdateBanner version={version} />
          {errorAnalisis && (
            <div className="error banner-error" role="alert">
              <span>{errorAnalisis}</span>
              <button type="button" className="boton fantasma chico" aria-label={t("Cerrar")} onClick={() => setErrorAnalisis(null)}>
                ×
              </button>
            </div>
          )}
          <Pantalla
            pantalla={pantalla}
            fase={fase}
            inicio={inicio!}
            ajustes={ajustes!}
            aspectos={aspectos}
            historial={historial}
            deshaciendo={deshaciendo}
            resultado={resultado}
            progreso={progreso}
            contador={contador}
            anteriores={anteriores}
            volver_al_anterior={volver_al_anterior}
            anclada={anclada}
          />
        </main>
        {aviso && (
          <div className="aviso" role="status" key={aviso.vez}>
            <span>{aviso.texto}</span>
            {aviso.deshacer !== undefined && (
              <button
                type="button"
                className="boton chico"
                disabled={deshaciendo === aviso.deshacer}
                aria-busy={deshaciendo === aviso.deshacer}
                onClick={() => undo_entry(aviso.deshacer!)}
              >
                {deshaciendo === aviso.deshacer ? t("Deshaciendo…") : t("Deshacer")}
              </button>
            )}
            <button type="button" className="boton fantasma chico" aria-label={t("Cerrar")} onClick={() => setAviso(null)}>
              ×
            </button>
          </div>
        )}
        {dialogo === "acerca" && <AboutDialog version={version} cerrar={() => setDialogo(null)} />}
        {dialogo === "apoyo" && <SupportDialog cerrar={() => setDialogo(null)} />}
        {carpetaPendiente && (
          <PreguntaAnalisis
            carpeta={carpetaPendiente}
            detener={() => {
              const c = carpetaPendiente;
              setCarpetaPendiente(null);
              request_analysis([c]);
            }}
            seguir={() => setCarpetaPendiente(null)}
          />
        )}
        {!ajustes!.guia_vista && <GuiaBienvenida cerrar={cerrar_guia} />}
        {pregunta_cierre}
      </div>
      {paneles}
    </ContextoMarco.Provider>
  );
}
