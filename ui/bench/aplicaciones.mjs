// The Aplicaciones screen's programs view with 1,000 programs: its first full
// frame (the rows near the view drawn, the rest standing as spacers) against a plain <ul> of 1,000 rows in the same page, then a click on
// "Último uso aprox." against the plain list re-sorted and redrawn; seven
// runs each, medians. The page runs with a stand-in shell (installed before
// the bundle loads) that answers the start commands and `aplicaciones`.
// Run alone: node bench/aplicaciones.mjs
import { VECES, correr_solo, cuadro, mediana, respuestas_de_inicio, servir_produccion } from "./comun.mjs";

const PROGRAMAS = 1000;

function concha({ n, inicio }) {
  const ahora = Math.floor(Date.now() / 1000);
  const lista = Array.from({ length: n }, (_, i) => ({
    id: `hklm64|{${String(i).padStart(8, "0")}}`,
    nombre: `Programa ${i}`,
    editor: `Editor ${i % 37}`,
    version: `${i % 9}.${i % 5}`,
    bytes: i % 4 === 0 ? 0 : Math.floor(3e9 * Math.pow(0.995, i)),
    tam_conocido: i % 4 !== 0,
    instalada: ahora - (i % 700) * 86_400,
    ultimo_uso: i % 3 === 0 ? null : ahora - ((i * 37) % 900) * 86_400,
    corre_solo: i % 50 === 0,
    carpeta: i % 2 ? `C:\\Program Files\\Programa ${i}` : null,
    de_tienda: i % 25 === 0,
    se_puede_desinstalar: i % 10 !== 0,
  }));
  const respuestas = { ...inicio, aplicaciones: lista };
  window.__QUORVANE__ = {
    async invoke(nombre) {
      return nombre in respuestas ? structuredClone(respuestas[nombre]) : null;
    },
    async listen() {
      return () => {};
    },
    async version() {
      return "1.0.0";
    },
  };
  window.__programas_banco__ = lista;
}

export async function medir_aplicaciones(contexto) {
  const servidor = await servir_produccion();
  const page = await contexto.newPage();
  try {
    await page.addInitScript(concha, { n: PROGRAMAS, inicio: respuestas_de_inicio() });
    await page.goto(servidor.direccion);
    const riel = page.locator(".riel-boton").filter({ hasText: "Aplicaciones" }).first();
    await riel.waitFor({ timeout: 30_000 });
    // The screen's script and its list, fetched once: the runs measure drawing.
    await riel.click();
    await page.locator(".tabla-apps tbody tr:not(.relleno)").first().waitFor();
    const inicio_pantalla = page.locator(".riel-boton").filter({ hasText: "Analizar discos" }).first();
    const primero = [];
    const lista = [];
    const orden = [];
    const orden_lista = [];
    for (let i = 0; i < VECES; i++) {
      await inicio_pantalla.click();
      await page.locator(".tabla-apps").waitFor({ state: "detached" });
      primero.push(
        await page.evaluate(
          ({ n, cuadro }) => {
            const esperar = new Function(`return (${cuadro})`)();
            return esperar(
              () => [...document.querySelectorAll(".riel-boton")].find((b) => b.textContent.includes("Aplicaciones")).click(),
              // The rows near the view are drawn in one commit, the rest stand as spacers.
              () => document.querySelectorAll(".tabla-apps tbody tr:not(.relleno)").length > 0 && document.querySelector(".tabla-apps tbody").offsetHeight >= 54 * n,
            );
          },
          { n: PROGRAMAS, cuadro: cuadro.toString() },
        ),
      );
      lista.push(
        await page.evaluate(
          ({ cuadro }) => {
            const esperar = new Function(`return (${cuadro})`)();
            const ul = document.createElement("ul");
            return esperar(
              () => {
                for (const a of window.__programas_banco__) {
                  const li = document.createElement("li");
                  li.textContent = `${a.nombre} · ${a.editor} · ${a.bytes} · ${a.instalada} · ${a.ultimo_uso ?? "—"}`;
                  ul.appendChild(li);
                }
                document.querySelector("#contenido").appendChild(ul);
              },
              () => ul.isConnected,
            ).then((ms) => (ul.remove(), ms));
          },
          { cuadro: cuadro.toString() },
        ),
      );
      orden.push(
        await page.evaluate(
          ({ cuadro }) => {
            const esperar = new Function(`return (${cuadro})`)();
            const boton = [...document.querySelectorAll(".tabla-apps th button")].find((b) => b.textContent.includes("Último uso aprox."));
            const fila = () => document.querySelector(".tabla-apps tbody tr:not(.relleno)").textContent;
            const antes = fila();
            return esperar(
              () => boton.click(),
              () => fila() !== antes,
            );
          },
          { cuadro: cuadro.toString() },
        ),
      );
      orden_lista.push(
        await page.evaluate(
          ({ cuadro }) => {
            const esperar = new Function(`return (${cuadro})`)();
            const ul = document.createElement("ul");
            document.querySelector("#contenido").appendChild(ul);
            return esperar(
              () => {
                const l = [...window.__programas_banco__].sort((a, b) => (a.ultimo_uso ?? Infinity) - (b.ultimo_uso ?? Infinity));
                ul.replaceChildren(
                  ...l.map((a) => {
                    const li = document.createElement("li");
                    li.textContent = `${a.nombre} · ${a.editor} · ${a.bytes} · ${a.instalada} · ${a.ultimo_uso ?? "—"}`;
                    return li;
                  }),
                );
              },
              () => ul.childElementCount > 0,
            ).then((ms) => (ul.remove(), ms));
          },
          { cuadro: cuadro.toString() },
        ),
      );
    }
    return {
      programas: PROGRAMAS,
      veces: VECES,
      primer_cuadro: mediana(primero),
      lista: mediana(lista),
      ordenar: mediana(orden),
      ordenar_lista: mediana(orden_lista),
      todas: { primero, lista, orden, orden_lista },
    };
  } finally {
    await page.close();
    servidor.parar();
  }
}

await correr_solo(import.meta.url, medir_aplicaciones);
