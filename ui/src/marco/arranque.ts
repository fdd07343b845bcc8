// The frame's start-up and life-long effects, one named hook each, in the
// order the frame calls them: the toast, modal isolation, the close question, the start data (again at
// every retry), the requested screen, the wait for the start data, what
// follows the settings, the web rule check, the previous places, the pending
// screen, the change of screen and the theme.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import * as C from "../cliente/comandos";
import { texto_error } from "../cliente/puente";
import { tomar_arranque_temprano } from "../cliente/temprano";
import type { Ajustes, Inicio, Resumen } from "../cliente/tipos";
import { t } from "../textos/idioma";
import type { Vista } from "./contexto";
import type { AccionApp, EstadoApp } from "./estado";
import type { Aviso } from "./avisos";
import { vigilar_modales } from "./escape";
import { avisar_fallo, set_failure_toast, sin_aviso } from "./fallos";
import type { ColaAjustes } from "./guardado";
import { schedule_web_rule_updates } from "../informes/reglas_web";
import { poner_tema, type Tema } from "./tema";

type Despachar = (a: AccionApp) => void;
type Leer = () => EstadoApp;

// The screens a second start or the tray may ask for.
const PEDIBLES = ["sugerencias", "discos", "evolucion", "historial", "analizar"];

export const es_lista = (v: unknown): v is unknown[] => Array.isArray(v);

// The answers the frame checks the shape of before it keeps them.
export function forma_inicio(v: unknown): Inicio {
  const o = v as Inicio;
  if (!o || typeof o !== "object" || !es_lista(o.discos) || !es_lista(o.nubes)) {
    throw new Error(t("La respuesta de {orden} no tiene la forma esperada.", { orden: "inicio" }));
  }
  return o;
}
export function forma_ajustes(v: unknown): Ajustes {
  const o = v as Ajustes;
  if (!o || typeof o !== "object" || Array.isArray(o) || typeof o.idioma !== "string") {
    throw new Error(t("La respuesta de {orden} no tiene la forma esperada.", { orden: "obtener_ajustes" }));
  }
  return o;
}
export const forma_resumen = (v: unknown): Resumen | null =>
  v && typeof v === "object" && es_lista((v as Resumen).hallazgos) ? (v as Resumen) : null;

const VIDA_AVISO = 9000;

// The frame's toast: shown for nine seconds, and the one the failure reporter
// uses. While it holds the focus or the pointer (`retener(true)`) it stays;
// once let go it has nine seconds again. Returns the call that shows one.
export function useAvisos(aviso: Aviso | null, despachar: Despachar) {
  // The toast held, by identity: a new toast is never held by the old one's focus.
  const [retenido, setRetenido] = useState<Aviso | null>(null);
  const actual = useRef(aviso);
  actual.current = aviso;
  const retener = useCallback((si: boolean) => setRetenido(si ? actual.current : null), []);
  const mostrar_aviso = useCallback((texto: string, deshacer?: number) => despachar({ tipo: "aviso", texto, deshacer }), [despachar]);
  useEffect(() => set_failure_toast((texto) => mostrar_aviso(texto)), [mostrar_aviso]);
  useEffect(() => {
    if (!aviso || retenido === aviso) return;
    const id = setTimeout(() => despachar({ tipo: "aviso_fuera" }), VIDA_AVISO);
    return () => clearTimeout(id);
  }, [aviso, despachar, retenido]);
  return { mostrar_aviso, retener };
}

// Modal isolation for the life of the frame.
export function useAislamientoModal() {
  useEffect(() => vigilar_modales(), []);
}

// The question asked when the window closes with an operation running.
export function usePreguntaCierre(despachar: Despachar) {
  useEffect(() => {
    let fin: (() => void) | null = null;
    let vivo_ = true;
    C.escuchar("cerrar-con-operacion", (c) => despachar({ tipo: "cierre", titulos: es_lista(c) ? c.map(String) : [] })).then((f) =>
      vivo_ ? (fin = f) : f(),
    );
    return () => {
      vivo_ = false;
      fin?.();
    };
  }, [despachar]);
}

// Drives, aspects, history, version and settings, again at every retry.
export function useDatosDeInicio(
  reintento: number,
  cola: ColaAjustes,
  despachar: Despachar,
  poner_ajustes: (a: Ajustes | null) => void,
  pedir_historial: () => void,
) {
  useEffect(() => {
    despachar({ tipo: "error_inicio", texto: null });
    let vale = true;
    const fallo = (e: unknown) => vale && despachar({ tipo: "error_inicio", texto: texto_error(e) });
    // The first go takes what the page asked for while it loaded.
    const temprano = tomar_arranque_temprano();
    (temprano?.inicio ?? C.inicio())
      .then(forma_inicio)
      .then((d) => vale && despachar({ tipo: "inicio", inicio: d }))
      .catch(fallo);
    C.aspectos()
      .then((a) => vale && es_lista(a) && despachar({ tipo: "aspectos", aspectos: a }))
      // Without the catalogue the start screen lists no aspects to turn off; nothing else needs it.
      .catch(sin_aviso);
    pedir_historial();
    C.version_aplicacion()
      .then((v) => vale && despachar({ tipo: "version", version: v }))
      // The rail and About show no version; the update check waits for one.
      .catch(sin_aviso);
    (temprano?.ajustes ?? C.obtener_ajustes())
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
  }, [reintento, cola, despachar, poner_ajustes, pedir_historial]);
}

// The screen asked for at start, and by later launches.
export function usePantallaPedida(despachar: Despachar) {
  useEffect(() => {
    C.pantalla_pedida()
      .then((p) => typeof p === "string" && PEDIBLES.includes(p) && despachar({ tipo: "pendiente", pantalla: p }))
      // A start without a requested screen is the usual start.
      .catch(sin_aviso);
    let fin: (() => void) | null = null;
    let vale = true;
    C.escuchar("abrir-pantalla", (carga) => {
      C.ultimo_analisis(true)
        .then((r) => {
          const s = forma_resumen(r);
          if (s) despachar({ tipo: "resultado", resumen: s, listo: "no" });
        })
        // The screen opens with what is shown.
        .catch(sin_aviso)
        .finally(() => typeof carga === "string" && PEDIBLES.includes(carga) && despachar({ tipo: "pendiente", pantalla: carga }));
    }).then((f) => (vale ? (fin = f) : f()));
    return () => {
      vale = false;
      fin?.();
    };
  }, [despachar]);
}

// Runs `f` now when the start data are there, else as soon as they arrive:
// a requested folder can arrive before them.
export function useEsperarInicio(inicio: Inicio | null, leer: Leer) {
  const esperando = useRef<(() => void)[]>([]);
  const esperarInicio = useCallback((f: () => void) => (leer().inicio ? f() : esperando.current.push(f)), [leer]);
  useEffect(() => {
    if (!inicio) return;
    const l = esperando.current.splice(0);
    l.forEach((f) => f());
  }, [inicio]);
  return esperarInicio;
}

// Once the settings are there: the pin question, the last saved analysis,
// the requested folder and the folder and tray requests of later launches.
export function useTrasLosAjustes(
  hayAjustes: boolean,
  leer: Leer,
  despachar: Despachar,
  cola: ColaAjustes,
  request_analysis: (raices?: string[] | null) => void,
  esperarInicio: (f: () => void) => void,
) {
  useEffect(() => {
    if (!hayAjustes) return;
    const v = leer();
    if (!v.ajustes!.anclar_visto && v.anclada === null) {
      C.anclada_en_barra()
        .then((si) => {
          despachar({ tipo: "anclada", si: !!si });
          if (si) cola.cambiar({ anclar_visto: true }).catch(avisar_fallo);
        })
        // Unknown: the pin hint is not shown.
        .catch(sin_aviso);
    }
    C.ultimo_analisis(false)
      .then((r) => {
        const s = forma_resumen(r);
        if (s) despachar({ tipo: "ultimo_si_falta", resumen: s });
      })
      // No saved analysis to show: the start screen is the right one.
      .catch(sin_aviso);
    const fines: (() => void)[] = [];
    let vale = true;
    const guardar_fin = (f: () => void) => (vale ? fines.push(f) : f());
    C.carpeta_pedida()
      .then((c) => {
        if (typeof c === "string" && c) esperarInicio(() => request_analysis([c]));
      })
      // A start without a requested folder is the usual start.
      .catch(sin_aviso)
      .finally(() => {
        C.escuchar("analizar-carpeta", (c) => {
          if (typeof c !== "string" || !c) return;
          if (leer().fase === "analizando") despachar({ tipo: "carpeta_pendiente", carpeta: c });
          else request_analysis([c]);
        }).then(guardar_fin);
      });
    C.escuchar("bandeja-analizar", () => {
      if (leer().fase !== "analizando") request_analysis(null);
    }).then(guardar_fin);
    return () => {
      vale = false;
      fines.forEach((f) => f());
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [hayAjustes]);
}

// The daily web rule check, never during an analysis.
export function useReglasWeb(leer: Leer) {
  useEffect(() => schedule_web_rule_updates(() => leer().fase === "analizando"), [leer]);
}

// Previous places at start and whenever the result changes.
export function useLugaresAnteriores(resultado: Resumen | null, despachar: Despachar) {
  const claveResultado = `${resultado?.registro_id ?? ""}|${resultado?.fecha ?? ""}`;
  useEffect(() => {
    C.lugares_anterior()
      .then((l) => despachar({ tipo: "anteriores", lugares: es_lista(l) ? l : null }))
      .catch(() => despachar({ tipo: "anteriores", lugares: null }));
  }, [claveResultado, despachar]);
}

// The pending screen opens once the frame is ready (Sugerencias with a result).
export function usePantallaPendiente(
  listo: boolean,
  pendiente: string | null,
  resultado: Resumen | null,
  navigate_to: (v: Vista) => void,
  despachar: Despachar,
) {
  useEffect(() => {
    if (!listo || !pendiente) return;
    if (pendiente === "sugerencias" && !resultado) return;
    navigate_to(pendiente as Vista);
    despachar({ tipo: "pendiente", pantalla: null });
  }, [listo, pendiente, resultado, navigate_to, despachar]);
}

// Every change of screen scrolls to the top; History is asked again. The
// column's scrolling is followed by its events, so a change that finds it at
// the top leaves it alone: scrolling the new screen would lay it out at once.
export function useCambioDePantalla(pantalla: Vista, contenido: RefObject<HTMLElement | null>, pedir_historial: () => void) {
  const abajo = useRef(false);
  useEffect(() => {
    const mirar = (e: Event) => {
      const c = contenido.current;
      if (c && e.target === c) abajo.current = c.scrollTop > 0;
    };
    document.addEventListener("scroll", mirar, { capture: true, passive: true });
    return () => document.removeEventListener("scroll", mirar, { capture: true });
  }, [contenido]);
  useEffect(() => {
    if (abajo.current) contenido.current?.scrollTo?.({ top: 0 });
    abajo.current = false;
    if (pantalla === "historial") pedir_historial();
  }, [pantalla, pedir_historial, contenido]);
}

export function useTema(tema: Tema) {
  useEffect(() => poner_tema(tema), [tema]);
}
