// The Discos screen's first full frame with 16 disks and their health
// answers, against the same 16 cards as a plain list in the same page: a
// visit at once after the start (the screen's script is fetched on the
// click) and one after the idle moments fetched it. The page runs with a
// stand-in shell (installed before the bundle loads) that answers from the
// program's own --salud document (prueba/salud.json), repeated to 16 disks.
// Run alone: node bench/discos.mjs
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { VECES, correr_solo, mediana, respuestas_de_inicio, servir_produccion, ui } from "./comun.mjs";

const DISCOS = 16;

function concha({ fisicos, salud, inicio }) {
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

function datos() {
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
    const visita = (n) =>
      page.evaluate(
        (n) =>
          new Promise((listo) => {
            const t0 = performance.now();
            [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Discos").click();
            const mirar = () => {
              const tarjetas = document.querySelectorAll(".tarjetas-discos .disco").length;
              const sanas = document.querySelectorAll(".tarjetas-discos .disco .cifras-disco").length;
              if (tarjetas === n && sanas === n) requestAnimationFrame(() => requestAnimationFrame(() => listo(performance.now() - t0)));
              else requestAnimationFrame(mirar);
            };
            mirar();
          }),
        n,
      );
    const pantalla = [];
    const precargada = [];
    const lista = [];
    for (let i = 0; i < VECES; i++) {
      // Each visit starts from a page without the screen's cache: once at
      // once after the start (the screen's script is fetched on the click),
      // once after the idle moments fetched it.
      for (const ya of [false, true]) {
        await page.reload();
        await page.getByRole("button", { name: "Discos", exact: true }).waitFor({ timeout: 30_000 });
        if (ya) {
          await page.waitForFunction(() => performance.getEntriesByType("resource").some((r) => /\/assets\/Discos-[^/]*\.js$/.test(r.name)), null, { timeout: 30_000 });
          await page.waitForTimeout(300);
        }
        (ya ? precargada : pantalla).push(await visita(DISCOS));
      }
      lista.push(
        await page.evaluate(
          ({ fisicos }) =>
            new Promise((listo) => {
              const t0 = performance.now();
              const ul = document.createElement("ul");
              for (const f of fisicos) {
                const li = document.createElement("li");
                li.innerHTML = `<h3></h3><small></small><p></p>`;
                li.querySelector("h3").textContent = f.modelo;
                li.querySelector("small").textContent = `${f.clase} · ${(f.tamano / 1e9).toFixed(1)} GB · ${f.bus}`;
                li.querySelector("p").textContent = f.particiones.map((p) => p.letra).join(" ");
                ul.appendChild(li);
              }
              document.querySelector("#contenido, main, body").appendChild(ul);
              requestAnimationFrame(() =>
                requestAnimationFrame(() => {
                  const ms = performance.now() - t0;
                  ul.remove();
                  listo(ms);
                }),
              );
            }),
          d,
        ),
      );
    }
    return {
      discos: DISCOS,
      veces: VECES,
      pantalla: mediana(pantalla),
      pantalla_precargada: mediana(precargada),
      lista: mediana(lista),
      todas: { pantalla, precargada, lista },
    };
  } finally {
    await page.close();
    servidor.parar();
  }
}

await correr_solo(import.meta.url, medir_discos);
