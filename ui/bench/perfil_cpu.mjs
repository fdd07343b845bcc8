// The CPU profile (self time per function) of a bench's timed stretch, on a
// bundle built without minifying, so the names are the source's.
import { execFileSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { servir, ui } from "./comun.mjs";

export async function servir_legible() {
  const salida = mkdtempSync(join(tmpdir(), "quorvane-bench-dist-"));
  execFileSync(join(ui, "node_modules/.bin/vite"), ["build", "--minify", "false", "--outDir", salida, "--emptyOutDir", "--logLevel", "error"], { cwd: ui, stdio: "inherit" });
  return servir(salida);
}

// Self time in ms per function over every profile taken by `perfilar`.
export function acumulador() {
  const propio = new Map();
  const incluido = new Map();
  let total = 0;
  return {
    async perfilar(contexto, page, hacer) {
      const cdp = await contexto.newCDPSession(page);
      await cdp.send("Profiler.enable");
      await cdp.send("Profiler.setSamplingInterval", { interval: 100 });
      await cdp.send("Profiler.start");
      const v = await hacer();
      const { profile } = await cdp.send("Profiler.stop");
      await cdp.detach();
      const nodos = new Map(profile.nodes.map((n) => [n.id, n]));
      const padre = new Map();
      for (const n of profile.nodes) for (const h of n.children ?? []) padre.set(h, n.id);
      const nombre = (f) => `${f.functionName || "(anon)"} ${f.url.split("/").pop()}:${f.lineNumber + 1}`;
      for (let i = 0; i < profile.samples.length; i++) {
        const n = nodos.get(profile.samples[i]);
        const dt = (profile.timeDeltas[i + 1] ?? 0) / 1000;
        const f = n.callFrame;
        const clave = nombre(f);
        propio.set(clave, (propio.get(clave) ?? 0) + dt);
        const vistos = new Set();
        for (let id = n.id; id !== undefined; id = padre.get(id)) vistos.add(nombre(nodos.get(id).callFrame));
        for (const k of vistos) incluido.set(k, (incluido.get(k) ?? 0) + dt);
        if (!["(idle)", "(program)", "(garbage collector)"].includes(f.functionName)) total += dt;
      }
      return v;
    },
    tabla(n = 40) {
      const filas = (m) => [...m].sort((a, b) => b[1] - a[1]).slice(0, n).map(([k, v]) => `${v.toFixed(1).padStart(7)}  ${k}`);
      return { js_total_ms: Math.round(total), arriba: filas(propio), incluido: filas(incluido) };
    },
  };
}
