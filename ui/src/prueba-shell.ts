// A stand-in for the shell's script interface: records every call and
// subscription, answers from a table, and lets a test send events.
import { poner_shell, type InterfazShell } from "./cliente/puente";
import * as P from "./cliente/prueba";
import { AJUSTES_PRUEBA } from "./cliente/prueba";

// A call's arguments as the tests read them: any shape, each test checks the
// members it reads. The one loose type of the stand-in.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type Argumentos = any;
export type Respuesta = unknown | ((args: Argumentos) => unknown);

export function shell_falso(respuestas: Record<string, Respuesta> = {}) {
  const llamadas: { nombre: string; args: Argumentos }[] = [];
  const oyentes = new Map<string, Set<(c: unknown) => void>>();
  const base: Record<string, Respuesta> = {
    inicio: { discos: [{ letra: "C:", raiz: "C:\\", etiqueta: "W", total: 100, libre: 10, es_sistema: true, clase: "fijo", medio: "SSD", sistema_archivos: "NTFS" }], nubes: [] },
    obtener_ajustes: { ...AJUSTES_PRUEBA, guia_vista: true, anclar_visto: true },
    guardar_ajustes: (a: Argumentos) => a.nuevos,
    aspectos: [],
    historial: [],
    ultimo_analisis: null,
    lugares_anterior: null,
    pantalla_pedida: null,
    carpeta_pedida: null,
    anclada_en_barra: false,
    de_la_tienda: false,
    operacion_en_curso: [],
    alertas_leer: structuredClone(P.estado.alertas),
    ...respuestas,
  };
  const interfaz: InterfazShell = {
    async invoke(nombre, args) {
      llamadas.push({ nombre, args });
      const r = base[nombre];
      if (r === undefined) throw new Error(`sin respuesta para ${nombre}`);
      return typeof r === "function" ? await (r as (a: Argumentos) => unknown)(args) : structuredClone(r);
    },
    async listen(evento, f) {
      if (!oyentes.has(evento)) oyentes.set(evento, new Set());
      oyentes.get(evento)!.add(f);
      return () => oyentes.get(evento)!.delete(f);
    },
    async version() {
      return "1.2.3";
    },
  };
  poner_shell(interfaz);
  return {
    llamadas,
    nombres: () => llamadas.map((l) => l.nombre),
    emitir: (evento: string, carga?: unknown) => oyentes.get(evento)?.forEach((f) => f(carga)),
    suscritos: (evento: string) => oyentes.get(evento)?.size ?? 0,
    respuestas: base,
  };
}
