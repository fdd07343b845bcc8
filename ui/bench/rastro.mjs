// A Chromium performance trace of one timed stretch of a bench, summed up:
// the renderer's main thread between two page marks, split into its tasks,
// each with its script, style, layout and paint time, and the frames drawn.
// A bench traces one extra run when QUORVANE_RASTRO names a folder; the raw
// trace goes there too (open it in the devtools' Performance panel).
import { writeFileSync } from "node:fs";
import { join } from "node:path";

const CATEGORIAS = ["devtools.timeline", "disabled-by-default-devtools.timeline", "disabled-by-default-devtools.timeline.frame", "blink.user_timing", "v8.execute", "blink"].join(",");

const CLASE = {
  FunctionCall: "script",
  EvaluateScript: "script",
  "v8.compile": "script",
  "v8.compileModule": "script",
  "v8.evaluateModule": "script",
  RunMicrotasks: "script",
  FireAnimationFrame: "script",
  TimerFire: "script",
  EventDispatch: "script",
  UpdateLayoutTree: "estilo",
  ParseAuthorStyleSheet: "estilo",
  Layout: "layout",
  PrePaint: "pintura",
  Paint: "pintura",
  Layerize: "pintura",
  UpdateLayer: "pintura",
  "LocalFrameView::RunPaintLifecyclePhase": "pintura",
  Commit: "pintura",
  ParseHTML: "otro",
};

export const rastro_pedido = () => process.env.QUORVANE_RASTRO || null;

// Runs `hacer` (which returns when the stretch is over) while tracing, and
// writes `<nombre>.json` (the trace) and returns its summary.
export async function rastrear(contexto, page, nombre, hacer) {
  const cdp = await contexto.newCDPSession(page);
  const eventos = [];
  cdp.on("Tracing.dataCollected", (d) => eventos.push(...d.value));
  const fin = new Promise((listo) => cdp.once("Tracing.tracingComplete", listo));
  await cdp.send("Tracing.start", { categories: CATEGORIAS, transferMode: "ReportEvents" });
  await page.evaluate(() => performance.mark("rastro-desde"));
  const valor = await hacer();
  await page.evaluate(() => performance.mark("rastro-hasta"));
  await cdp.send("Tracing.end");
  await fin;
  await cdp.detach();
  const carpeta = rastro_pedido();
  if (carpeta) writeFileSync(join(carpeta, `${nombre}.json`), JSON.stringify({ traceEvents: eventos }));
  return { valor, resumen: resumir(eventos) };
}

// The main thread's work between the page's two marks, in milliseconds.
export function resumir(eventos) {
  const hilo = eventos.find((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain" && eventos.some((m) => m.pid === e.pid && m.name === "rastro-desde"));
  if (!hilo) return { error: "no main thread in the trace" };
  const propios = eventos.filter((e) => e.pid === hilo.pid && e.tid === hilo.tid);
  const marca = (n) => propios.find((e) => e.name === n)?.ts;
  const desde = marca("rastro-desde");
  const hasta = marca("rastro-hasta") ?? Infinity;
  const dentro = propios.filter((e) => e.ph === "X" && e.ts >= desde && e.ts <= hasta).sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const tareas = [];
  const totales = { script: 0, estilo: 0, layout: 0, pintura: 0 };
  let abierta = null;
  // Only the outermost event of each kind counts: a Layout inside a script is the script's forced layout.
  const pila = [];
  for (const e of dentro) {
    while (pila.length && pila[pila.length - 1].ts + pila[pila.length - 1].dur <= e.ts) pila.pop();
    if (e.name === "ThreadControllerImpl::RunTask" || e.name === "RunTask") {
      if (!abierta || e.ts >= abierta.ts + abierta.dur) {
        abierta = { ts: e.ts, dur: e.dur, script: 0, estilo: 0, layout: 0, pintura: 0, forzado: 0 };
        tareas.push(abierta);
      }
    }
    const clase = CLASE[e.name];
    if (clase && clase !== "otro") {
      const dentro_de = pila.map((p) => CLASE[p.name]);
      if (!dentro_de.includes(clase)) {
        totales[clase] += e.dur / 1000;
        if (abierta && e.ts < abierta.ts + abierta.dur) {
          abierta[clase] += e.dur / 1000;
          if (clase === "layout" && dentro_de.includes("script")) abierta.forzado += e.dur / 1000;
        }
      }
    }
    pila.push(e);
  }
  const cuadros = propios.filter((e) => e.ts >= desde && e.ts <= hasta && (e.name === "BeginMainThreadFrame" || e.name === "BeginFrame")).length;
  const ms = (x) => Math.round(x * 10) / 10;
  return {
    ms: ms((hasta - desde) / 1000),
    cuadros,
    ...Object.fromEntries(Object.entries(totales).map(([k, v]) => [k, ms(v)])),
    tareas: tareas
      .filter((t) => t.dur >= 500)
      .map((t) => ({ en: ms((t.ts - desde) / 1000), dura: ms(t.dur / 1000), script: ms(t.script), estilo: ms(t.estilo), layout: ms(t.layout), pintura: ms(t.pintura), ...(t.forzado ? { forzado: ms(t.forzado) } : {}) })),
  };
}
