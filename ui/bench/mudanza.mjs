// The new-disk move's live step with 2,400 chart samples held: the time to
// show one more `avance-accion` (until the current file's line changes, then
// the frames of `relojes`) against redrawing a plain <ul> of 2,400 rows in
// the same page; seven runs each, medians. A stand-in shell in the page answers the start
// commands, the disk list and the options, holds `mudanza_pasar` open and
// lets the bench send the events.
// Run alone: node bench/mudanza.mjs
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { VECES, correr_solo, mediana, relojes, respuestas_de_inicio, servir_produccion, ui } from "./comun.mjs";
import { rastrear, rastro_pedido } from "./rastro.mjs";
import { acumulador, servir_legible } from "./perfil_cpu.mjs";

const MUESTRAS = 2400;
const GB = 1024 ** 3;

function concha({ inicio, fisicos, salud }) {
  const respuestas = {
    ...inicio,
    tecnico_leer: { nombre: "", portatil: "" },
    temperaturas_ahora: [],
    discos_fisicos: fisicos,
    mudanza_opciones: { carpetas: [{ ruta: "D:\\Fotos", nombre: "Fotos", tipo: "carpeta", bytes: 500 * 1024 ** 3, archivos: 90_000, en_la_nube: 0, solo_copiar: false }], es_sistema: false, unidades: ["D:"] },
  };
  const oyentes = new Map();
  window.__emitir__ = (evento, carga) => oyentes.get(evento)?.forEach((f) => f(carga));
  window.__QUORVANE__ = {
    async invoke(nombre, args) {
      if (nombre === "mudanza_pasar") return new Promise(() => {});
      if (nombre === "salud_disco") return structuredClone(salud[String(args.numero)]);
      return nombre in respuestas ? structuredClone(respuestas[nombre]) : null;
    },
    async listen(evento, f) {
      if (!oyentes.has(evento)) oyentes.set(evento, new Set());
      oyentes.get(evento).add(f);
      return () => oyentes.get(evento).delete(f);
    },
    async version() {
      return "1.0.0";
    },
  };
}

// The two disks of the move, as the program describes them (`prueba/salud.json`):
// the old one with D:, nearly full, and the new one with E:.
function discos() {
  const doc = JSON.parse(readFileSync(join(ui, "prueba", "salud.json"), "utf8"));
  const viejo = doc.fisicos.find((f) => f.particiones.some((p) => p.letra === "D:"));
  const nuevo = doc.fisicos.find((f) => f.particiones.some((p) => p.letra === "E:"));
  return {
    fisicos: [
      { ...viejo, numero: 0, modelo: "Viejo", es_sistema: false },
      { ...nuevo, numero: 1, modelo: "Nuevo", es_sistema: false },
    ],
    salud: { 0: doc.salud[String(viejo.numero)], 1: doc.salud[String(nuevo.numero)] },
  };
}

// `desde`: the screen behind the dialog, "comprar" (Qué comprar, where its
// card always shows) or "discos" (the old disk's detail, whose card shows
// since the disk is nearly full).
export async function medir_mudanza(contexto, desde = "comprar") {
  // QUORVANE_PERFIL: a CPU profile of the timed events, on an unminified bundle.
  const perfil = process.env.QUORVANE_PERFIL ? acumulador() : null;
  const servidor = perfil ? await servir_legible() : await servir_produccion();
  const page = await contexto.newPage();
  try {
    const inicio = respuestas_de_inicio();
    inicio.inicio.discos = [
      { ...inicio.inicio.discos[0] },
      { letra: "D:", raiz: "D:\\", etiqueta: "", sistema_archivos: "NTFS", total: 1e12, libre: 1e10, es_sistema: false, clase: "fijo", medio: "HDD" },
      { letra: "E:", raiz: "E:\\", etiqueta: "Nuevo", sistema_archivos: "NTFS", total: 2e12, libre: 1.9e12, es_sistema: false, clase: "fijo", medio: "SSD" },
    ];
    await page.addInitScript(concha, { inicio, ...discos() });
    await page.goto(servidor.direccion);
    if (desde === "discos") {
      await page.getByRole("button", { name: "Discos", exact: true }).click();
      await page.locator(".tarjetas-discos .disco").filter({ hasText: "Viejo" }).getByRole("button", { name: "Salud, propiedades y velocidad" }).click();
      await page.getByRole("button", { name: "Todos los discos" }).waitFor();
    } else await page.locator(".riel-boton").filter({ hasText: "Qué comprar" }).first().click();
    await page.getByRole("button", { name: "Pasar todo al disco nuevo" }).click();
    const dialogo = page.getByRole("dialog", { name: "Pasar todo al disco nuevo" });
    await dialogo.getByRole("radio", { name: /Viejo/ }).check();
    await dialogo.getByRole("radio", { name: /Nuevo \(E:\)/ }).check();
    await dialogo.getByRole("button", { name: "Siguiente" }).click();
    await dialogo.locator(".carpetas-mudanza li").first().waitFor();
    await dialogo.getByRole("button", { name: "Siguiente" }).click();
    await dialogo.getByRole("button", { name: /^Mover / }).click();
    await dialogo.getByRole("heading", { name: "Empezando…" }).waitFor();
    // 2,400 samples, one a second back from now: the chart holds them all.
    await page.evaluate(
      ({ n, gb }) => {
        window.__emitir__("detalle-mudanza", { n: 0, total: 1, nombre: "D - Fotos", bytes_antes: 0 });
        window.__emitir__("detalle-mover", { origen: "D:\\Fotos", destino: "E:\\Quorvane - mudanza\\D - Fotos", fase: "copiando", bytes_retomados: 0, archivos_retomados: 0 });
        const ahora = Date.now;
        const t0 = ahora() - n * 1000;
        for (let i = 0; i < n; i++) {
          Date.now = () => t0 + i * 1000;
          window.__emitir__("avance-accion", { hechos: i, total: 90_000, bytes: i * 0.1 * gb, bytes_total: 500 * gb, actual: `D:\\Fotos\\foto ${i}.jpg`, tipica: 0, disco: "E:" });
        }
        Date.now = ahora;
        window.__siguiente__ = n;
      },
      { n: MUESTRAS, gb: GB },
    );
    await dialogo.locator("svg.grafico-velocidad path").waitFor({ state: "attached" });
    // One more event, and the plain list's rows, as the timed runs below use them.
    await page.evaluate((gb) => {
      window.__avance__ = () => {
        const k = ++window.__siguiente__;
        window.__emitir__("avance-accion", { hechos: k, total: 90_000, bytes: k * 0.1 * gb, bytes_total: 500 * gb, actual: `D:\\Fotos\\foto ${k}.jpg`, tipica: 0, disco: "E:" });
      };
      window.__filas__ = (ul, n) => {
        const filas = [];
        for (let j = 0; j < n; j++) {
          const li = document.createElement("li");
          li.textContent = `${j} · ${j * 1000} · ${j * 7} bytes`;
          filas.push(li);
        }
        ul.replaceChildren(...filas);
      };
    }, GB);
    // Both timed with the three clocks of `relojes`, in one run.
    const un_avance = () =>
      page.evaluate(
        ({ relojes }) => {
          const medir = new Function(`return (${relojes})`)();
          // The file being copied: the one line every event changes (the
          // figures line moves only when a rounded size or the clock does).
          const linea = () => document.querySelector(".avance-mudanza .ruta-actual").textContent;
          const antes = linea();
          return medir(window.__avance__, { x: () => linea() !== antes }).then((r) => r.x);
        },
        { relojes: relojes.toString() },
      );
    const lista_simple = () =>
      page.evaluate(
        ({ relojes, n }) => {
          const medir = new Function(`return (${relojes})`)();
          const ul = document.createElement("ul");
          document.querySelector("#contenido").appendChild(ul);
          return medir(() => window.__filas__(ul, n), { x: () => ul.childElementCount === n }).then((r) => (ul.remove(), r.x));
        },
        { relojes: relojes.toString(), n: MUESTRAS },
      );
    const uno = [];
    const lista = [];
    // The same two, until laid out without waiting for frames: the work
    // itself, which the two frames (33 ms at 60 Hz) hide on both sides.
    const uno_trabajo = [];
    const lista_trabajo = [];
    for (let i = 0; i < VECES; i++) {
      uno.push(perfil ? await perfil.perfilar(contexto, page, un_avance) : await un_avance());
      lista.push(await lista_simple());
      uno_trabajo.push(
        await page.evaluate(
          () =>
            new Promise((fin) => {
              const caja = document.querySelector(".avance-mudanza");
              const linea = () => caja.querySelector(".ruta-actual").textContent;
              const antes = linea();
              const t0 = performance.now();
              const o = new MutationObserver(() => {
                if (linea() === antes) return;
                o.disconnect();
                void document.body.offsetHeight;
                fin(performance.now() - t0);
              });
              o.observe(caja, { subtree: true, childList: true, characterData: true });
              window.__avance__();
            }),
        ),
      );
      lista_trabajo.push(
        await page.evaluate((n) => {
          const ul = document.createElement("ul");
          document.querySelector("#contenido").appendChild(ul);
          const t0 = performance.now();
          window.__filas__(ul, n);
          void document.body.offsetHeight;
          const ms = performance.now() - t0;
          ul.remove();
          return ms;
        }, MUESTRAS),
      );
    }
    // One more event and one more list, traced (QUORVANE_RASTRO names the folder for the traces).
    const rastros = {};
    if (rastro_pedido()) {
      rastros.un_avance = await rastrear(contexto, page, `mudanza-avance-${desde}`, un_avance);
      rastros.lista = await rastrear(contexto, page, `mudanza-lista-${desde}`, lista_simple);
    }
    return {
      ...(rastro_pedido() ? { rastros } : {}),
      ...(perfil ? { perfil: perfil.tabla(40) } : {}),
      muestras: MUESTRAS,
      veces: VECES,
      ...Object.fromEntries(
        ["cuadros", "justo", "pintado"].map((k) => {
          const a = mediana(uno.map((x) => x[k]));
          const l = mediana(lista.map((x) => x[k]));
          return [k, { un_avance: a, lista: l, razon: Math.round((a / l) * 1000) / 1000 }];
        }),
      ),
      sin_cuadros: { un_avance: mediana(uno_trabajo), lista: mediana(lista_trabajo), razon: mediana(uno_trabajo) / mediana(lista_trabajo) },
      todas: { uno, lista, uno_trabajo, lista_trabajo },
    };
  } finally {
    await page.close();
    servidor.parar();
  }
}

// Both screens behind, one after the other.
await correr_solo(import.meta.url, async (contexto) => ({ comprar: await medir_mudanza(contexto), discos: await medir_mudanza(contexto, "discos") }));
