// The Discos screen's first frame with 16 disks and their health answers,
// and the whole screen down to the last card, against the same 16 disks as a
// plain list in the same page: a visit at once after the start (the screen's
// script is fetched on the click) and one after the idle moments fetched it. The page runs with a
// stand-in shell (installed before the bundle loads) that answers from the
// program's own --salud document (prueba/salud.json), repeated to 16 disks.
// Run alone: node bench/discos.mjs
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { VECES, correr_solo, mediana, relojes, respuestas_de_inicio, servir_produccion, ui } from "./comun.mjs";
import { rastrear, rastro_pedido } from "./rastro.mjs";

const DISCOS = 16;

export function concha({ fisicos, salud, inicio }) {
  const respuestas = { ...inicio, tecnico_leer: { nombre: "", portatil: "" }, discos_fisicos: fisicos, temperaturas_ahora: [] };
  window.__QUORVANE__ = {
    async invoke(nombre, args) {
      if (nombre === "salud_disco") return structuredClone(salud[String(args.numero)]);
      return nombre in respuestas ? structuredClone(respuestas[nombre]) : null;
    },
    async listen() {
      return () => {};
    },
    async version() {
      return "1.0.0";
    },
  };
}

export function datos() {
  const doc = JSON.parse(readFileSync(join(ui, "prueba", "salud.json"), "utf8"));
  const fisicos = [];
  const salud = {};
  for (let n = 0; n < DISCOS; n++) {
    const base = doc.fisicos[n % doc.fisicos.length];
    fisicos.push({ ...base, numero: n, es_sistema: n === 0, modelo: `${base.modelo} #${n}` });
    salud[String(n)] = doc.salud[String(base.numero)];
  }
  return { fisicos, salud, inicio: respuestas_de_inicio() };
}

export async function medir_discos(contexto) {
  const servidor = await servir_produccion();
  const page = await contexto.newPage();
  try {
    const d = datos();
    await page.addInitScript(concha, d);
    await page.goto(servidor.direccion);
    // Three clocks (see `relojes`) for each of two conditions in one visit:
    // the first frame (the glance table's n rows with their health: what the
    // first screenful shows) and the whole screen (the n cards below it with
    // their health figures).
    const visita = (n) =>
      page.evaluate(
        ({ n, relojes }) => {
          const medir = new Function(`return (${relojes})`)();
          const filas = () => [...document.querySelectorAll(".vistazo tbody tr")];
          return medir(() => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Discos").click(), {
            primera: () => filas().length === n && filas().every((f) => f.cells[1].textContent.trim() !== "…"),
            completa: () => document.querySelectorAll(".tarjetas-discos .disco").length === n && document.querySelectorAll(".tarjetas-discos .disco .cifras-disco").length === n,
          });
        },
        { n, relojes: relojes.toString() },
      );
    const lista_simple = () =>
      page.evaluate(
        ({ fisicos, relojes }) => {
          const medir = new Function(`return (${relojes})`)();
          const ul = document.createElement("ul");
          return medir(
            () => {
              for (const f of fisicos) {
                const li = document.createElement("li");
                li.innerHTML = `<h3></h3><small></small><p></p>`;
                li.querySelector("h3").textContent = f.modelo;
                li.querySelector("small").textContent = `${f.clase} · ${(f.tamano / 1e9).toFixed(1)} GB · ${f.bus}`;
                li.querySelector("p").textContent = f.particiones.map((p) => p.letra).join(" ");
                ul.appendChild(li);
              }
              document.querySelector("#contenido, main, body").appendChild(ul);
            },
            { lista: () => ul.isConnected },
          ).then((r) => (ul.remove(), r.lista));
        },
        { fisicos: d.fisicos, relojes: relojes.toString() },
      );
    // Per kind of visit and condition, per clock, every run.
    const corridas = { pantalla: [], precargada: [], lista: [] };
    // A page without the screen's cache: at once after the start (the
    // screen's script is fetched on the click), or after the idle moments fetched it.
    const nueva = async (ya) => {
      await page.reload();
      await page.getByRole("button", { name: "Discos", exact: true }).waitFor({ timeout: 30_000 });
      if (ya) {
        await page.waitForFunction(() => performance.getEntriesByType("resource").some((r) => /\/assets\/Discos-[^/]*\.js$/.test(r.name)), null, { timeout: 30_000 });
        await page.waitForTimeout(300);
      }
    };
    for (let i = 0; i < VECES; i++) {
      for (const ya of [false, true]) {
        await nueva(ya);
        corridas[ya ? "precargada" : "pantalla"].push(await visita(DISCOS));
      }
      corridas.lista.push(await lista_simple());
    }
    const medianas = (l) => Object.fromEntries(["cuadros", "justo", "pintado"].map((k) => [k, mediana(l.map((x) => x[k]))]));
    const resumen = {
      lista: medianas(corridas.lista),
      ...Object.fromEntries(
        ["pantalla", "precargada"].flatMap((v) => ["primera", "completa"].map((c) => [`${v}_${c}`, medianas(corridas[v].map((x) => x[c]))])),
      ),
    };
    const razones = Object.fromEntries(
      Object.entries(resumen)
        .filter(([k]) => k !== "lista")
        .map(([k, m]) => [k, Object.fromEntries(Object.entries(m).map(([c, ms]) => [c, Math.round((ms / resumen.lista[c]) * 100) / 100]))]),
    );
    // One more visit of each kind, traced (QUORVANE_RASTRO names the folder for the traces).
    const rastros = {};
    if (rastro_pedido())
      for (const ya of [false, true]) {
        await nueva(ya);
        rastros[ya ? "precargada" : "pantalla"] = await rastrear(contexto, page, ya ? "discos-precargada" : "discos", () => visita(DISCOS));
      }
    return {
      ...(rastro_pedido() ? { rastros } : {}),
      discos: DISCOS,
      veces: VECES,
      medianas: resumen,
      razones,
      todas: corridas,
    };
  } finally {
    await page.close();
    servidor.parar();
  }
}

await correr_solo(import.meta.url, medir_discos);
