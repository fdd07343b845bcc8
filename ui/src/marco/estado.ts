// The application's state and every change to it: one pure function from
// the state and a typed action to the next state. The frame reads the
// latest state through `leer` from callbacks that outlive a render.
import { useCallback, useRef, useState, type ReactNode } from "react";
import type { Accion, Ajustes, Aspecto, Hallazgo, Inicio, Progreso, Resumen } from "../cliente/tipos";
import type { EstadoOperacion, Vista } from "./contexto";
import type { Aviso } from "./avisos";
import type { Fase } from "./fase";
import { empujar } from "./pila";
import type { Tema } from "./tema";

export interface Operacion {
  id: number;
  panel: ReactNode;
  oculta: boolean;
  estado: EstadoOperacion | null;
}

export type DialogoMarco = "acerca" | "apoyo";

export interface EstadoApp {
  pantalla: Vista;
  // The screens the back step returns to, the newest last.
  pila: string[];
  fase: Fase;
  inicio: Inicio | null;
  aspectos: Aspecto[];
  historial: Accion[];
  version: string | null;
  ajustes: Ajustes | null;
  resultado: Resumen | null;
  progreso: Progreso | null;
  // One more at every analysis: the Analizando screen starts afresh.
  contador: number;
  anteriores: string[] | null;
  aviso: (Aviso & { vez: number }) | null;
  deshaciendo: number | null;
  errorAnalisis: string | null;
  dialogo: DialogoMarco | null;
  operaciones: Operacion[];
  tema: Tema;
  // Start-up
  errorInicio: string | null;
  reintento: number;
  pendiente: string | null;
  carpetaPendiente: string | null;
  cierre: string[] | null;
  anclada: boolean | null;
}

export type AccionApp =
  | { tipo: "ir"; clave: Vista }
  | { tipo: "atras" }
  | { tipo: "inicio"; inicio: Inicio }
  | { tipo: "discos_frescos"; inicio: Inicio }
  | { tipo: "aspectos"; aspectos: Aspecto[] }
  | { tipo: "historial"; historial: Accion[] }
  | { tipo: "version"; version: string }
  | { tipo: "ajustes"; ajustes: Ajustes | null }
  | { tipo: "analisis_empieza" }
  | { tipo: "progreso"; progreso: Progreso }
  | { tipo: "analisis_termina"; resumen: Resumen }
  // `volver`: "inicio" always goes back to the start; "anterior" keeps a shown result.
  | { tipo: "analisis_falla"; error: string; volver: "inicio" | "anterior" }
  | { tipo: "error_analisis_fuera" }
  // `listo`: the result is shown at once; "si_inicio" only while nothing was.
  | { tipo: "resultado"; resumen: Resumen; listo: "si" | "no" | "si_inicio" }
  | { tipo: "ultimo_si_falta"; resumen: Resumen }
  | { tipo: "hallazgo"; hallazgo: Hallazgo | null; id: string }
  | { tipo: "anteriores"; lugares: string[] | null }
  | { tipo: "aviso"; texto: string; deshacer?: number }
  | { tipo: "aviso_fuera" }
  | { tipo: "deshaciendo"; id: number | null }
  | { tipo: "dialogo"; dialogo: DialogoMarco | null }
  | { tipo: "operacion_nueva"; operacion: Operacion }
  | { tipo: "operacion_mostrar"; id: number }
  | { tipo: "operacion_ocultar"; id: number }
  | { tipo: "operacion_quitar"; id: number }
  | { tipo: "operacion_estado"; id: number; estado: EstadoOperacion | null }
  | { tipo: "tema_cambia" }
  | { tipo: "error_inicio"; texto: string | null }
  | { tipo: "reintentar" }
  | { tipo: "pendiente"; pantalla: string | null }
  | { tipo: "carpeta_pendiente"; carpeta: string | null }
  | { tipo: "cierre"; titulos: string[] | null }
  | { tipo: "anclada"; si: boolean };

export function estado_inicial(tema: Tema): EstadoApp {
  return {
    pantalla: "analizar",
    pila: [],
    fase: "inicio",
    inicio: null,
    aspectos: [],
    historial: [],
    version: null,
    ajustes: null,
    resultado: null,
    progreso: null,
    contador: 0,
    anteriores: null,
    aviso: null,
    deshaciendo: null,
    errorAnalisis: null,
    dialogo: null,
    operaciones: [],
    tema,
    errorInicio: null,
    reintento: 0,
    pendiente: null,
    carpetaPendiente: null,
    cierre: null,
    anclada: null,
  };
}

// Going to the start screen leaves a shown result; Sugerencias and Explorar
// show the one there is.
function fase_para(clave: string, f: Fase, hay: boolean): Fase {
  if (clave === "analizar" && f === "listo") return "inicio";
  if ((clave === "sugerencias" || clave === "explorar") && f === "inicio" && hay) return "listo";
  return f;
}

// The operation that still runs, if any: only one at a time.
export const operacion_sin_terminar = (e: EstadoApp): Operacion | undefined => e.operaciones.find((o) => o.estado && !o.estado.listo);

const con_operacion = (e: EstadoApp, id: number, f: (o: Operacion) => Operacion): EstadoApp => ({
  ...e,
  operaciones: e.operaciones.map((o) => (o.id === id ? f(o) : o)),
});

// A published state rounded, so a tick that changes nothing visible renders nothing.
function estado_publicado(o: Operacion, estado: EstadoOperacion | null): Operacion {
  if (!estado) return { ...o, estado: null, oculta: false };
  const n: EstadoOperacion = {
    titulo: estado.titulo,
    listo: estado.listo,
    fraccion: estado.fraccion === undefined ? undefined : Math.round(estado.fraccion * 1000) / 1000,
    falta: estado.falta === undefined ? undefined : Math.round(estado.falta),
  };
  const a = o.estado;
  if (a && a.titulo === n.titulo && a.listo === n.listo && a.fraccion === n.fraccion && a.falta === n.falta) return o;
  return { ...o, estado: n };
}

function sin_hallazgo(r: Resumen, h: Hallazgo | null, id: string): Resumen {
  let lista = r.hallazgos.map((x) => (x.id === id ? h : x)).filter((x): x is Hallazgo => !!x);
  if (!h) lista = lista.filter((x) => x.id !== id);
  lista = lista.filter((x) => x.items?.length || x.pospuestos?.length);
  return { ...r, hallazgos: lista };
}

export function reducir(e: EstadoApp, a: AccionApp): EstadoApp {
  switch (a.tipo) {
    case "ir":
      return {
        ...e,
        pila: a.clave !== e.pantalla ? empujar(e.pila, e.pantalla, a.clave) : e.pila,
        pantalla: a.clave,
        fase: fase_para(a.clave, e.fase, !!e.resultado),
      };
    case "atras": {
      const sale = e.pila[e.pila.length - 1] as Vista | undefined;
      if (!sale) return e;
      return { ...e, pila: e.pila.slice(0, -1), pantalla: sale, fase: fase_para(sale, e.fase, !!e.resultado) };
    }
    case "inicio":
      return { ...e, inicio: a.inicio };
    case "discos_frescos": {
      const d = a.inicio;
      const r = e.resultado;
      return { ...e, inicio: d, resultado: r ? { ...r, discos: r.discos.map((x) => d.discos.find((y) => y.letra === x.letra) ?? x) } : r };
    }
    case "aspectos":
      return { ...e, aspectos: a.aspectos };
    case "historial":
      return { ...e, historial: a.historial };
    case "version":
      return { ...e, version: a.version };
    case "ajustes":
      return { ...e, ajustes: a.ajustes };
    case "analisis_empieza":
      return { ...e, contador: e.contador + 1, errorAnalisis: null, fase: "analizando", pantalla: "analizar", progreso: null };
    case "progreso":
      return { ...e, progreso: a.progreso };
    case "analisis_termina":
      return { ...e, resultado: a.resumen, fase: "listo", pantalla: "sugerencias" };
    case "analisis_falla":
      return { ...e, errorAnalisis: a.error, fase: a.volver === "anterior" && e.resultado ? "listo" : "inicio" };
    case "error_analisis_fuera":
      return { ...e, errorAnalisis: null };
    case "resultado": {
      const fase = a.listo === "si" ? "listo" : a.listo === "si_inicio" && e.fase === "inicio" ? "listo" : e.fase;
      return { ...e, resultado: a.resumen, fase };
    }
    case "ultimo_si_falta":
      return e.resultado ? e : reducir(e, { tipo: "resultado", resumen: a.resumen, listo: "si_inicio" });
    case "hallazgo":
      return e.resultado ? { ...e, resultado: sin_hallazgo(e.resultado, a.hallazgo, a.id) } : e;
    case "anteriores":
      return { ...e, anteriores: a.lugares };
    case "aviso":
      return { ...e, aviso: { texto: a.texto, deshacer: a.deshacer, vez: (e.aviso?.vez ?? 0) + 1 } };
    case "aviso_fuera":
      return { ...e, aviso: null };
    case "deshaciendo":
      return { ...e, deshaciendo: a.id };
    case "dialogo":
      return { ...e, dialogo: a.dialogo };
    case "operacion_nueva":
      return { ...e, operaciones: [...e.operaciones, a.operacion] };
    case "operacion_mostrar":
      return con_operacion(e, a.id, (o) => ({ ...o, oculta: false }));
    case "operacion_ocultar":
      return con_operacion(e, a.id, (o) => ({ ...o, oculta: true }));
    case "operacion_quitar":
      return { ...e, operaciones: e.operaciones.filter((o) => o.id !== a.id) };
    case "operacion_estado": {
      const operaciones = e.operaciones.map((o) => (o.id === a.id ? estado_publicado(o, a.estado) : o));
      return operaciones.every((o, i) => o === e.operaciones[i]) ? e : { ...e, operaciones };
    }
    case "tema_cambia":
      return { ...e, tema: e.tema === "oscuro" ? "claro" : "oscuro" };
    case "error_inicio":
      return { ...e, errorInicio: a.texto };
    case "reintentar":
      return { ...e, reintento: e.reintento + 1 };
    case "pendiente":
      return { ...e, pendiente: a.pantalla };
    case "carpeta_pendiente":
      return { ...e, carpetaPendiente: a.carpeta };
    case "cierre":
      return { ...e, cierre: a.titulos };
    case "anclada":
      return { ...e, anclada: a.si };
  }
}

// The state for a component: `despachar` applies an action at once, so a
// `leer` right after it sees the change before React renders it.
export function useEstadoApp(inicial: () => EstadoApp) {
  const ref = useRef<EstadoApp | null>(null);
  if (ref.current === null) ref.current = inicial();
  const [estado, poner] = useState<EstadoApp>(ref.current);
  const despachar = useCallback((a: AccionApp) => {
    const n = reducir(ref.current!, a);
    if (n === ref.current) return;
    ref.current = n;
    poner(n);
  }, []);
  const leer = useCallback(() => ref.current!, []);
  return { estado, despachar, leer };
}
