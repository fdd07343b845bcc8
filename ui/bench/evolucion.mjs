// Evolución's first full frame with 500 saved analyses, 26 drive forecasts
// and 400 growth rows, against a plain table of the same 500 rows rendered
// in the same page. The page runs with a stand-in shell (installed before
// the bundle loads). Run alone: node bench/evolucion.mjs
import { VECES, correr_solo, mediana, respuestas_de_inicio, servir_produccion } from "./comun.mjs";

const ANALISIS = 500;
const DISCOS = 26;
const FILAS = 400;

function concha({ analisis, discos, filas, inicio }) {
  const GIB = 1024 ** 3;
  const DIA = 86_400;
  const ahora = Math.floor(Date.now() / 1000);
  const letras = Array.from({ length: discos }, (_, i) => String.fromCharCode(67 + (i % 24)) + (i < 24 ? ":" : `${i}:`));
  const unidades = letras.map((letra, i) => ({ ...inicio.inicio.discos[0], letra, raiz: `${letra}\\`, etiqueta: `Disco ${i}`, es_sistema: i === 0, total: 1e12, libre: 2e11 + i * 1e10 }));
  const guardados = Array.from({ length: analisis }, (_, k) => {
    const fecha = ahora - k * DIA;
    return {
      id: analisis - k, fecha, segundos: 30 + (k % 17), raices: [{ ruta: "C:\\", bytes: 400 * GIB + k * GIB, archivos: 800_000 + k }],
      excluidas: k % 3, archivos: 800_000 + k, bytes: 400 * GIB + k * GIB, carpetas: 90_000, errores: 0, cancelado: k % 50 === 7,
      seguro: (3 + (k % 11)) * GIB, revisar: (8 + (k % 13)) * GIB,
      categorias: [{ regla: "temporales", titulo: "Archivos temporales", riesgo: "seguro", local: 2 * GIB, cantidad: 120 }],
      discos: unidades.slice(0, 4).map((u) => ({ letra: u.letra, etiqueta: u.etiqueta, total: u.total, libre: u.libre + k * 1e8 })),
    };
  });
  const pronosticos = unidades.map((u, i) => {
    const por_dia = i % 3 === 0 ? -2e9 : -1e7;
    const puntos = Array.from({ length: 120 }, (_, k) => [ahora - (119 - k) * 18 * 3600, u.libre - por_dia * (119 - k) * 0.75]);
    const se_llena_en = i % 3 === 0 ? u.libre / -por_dia : null;
    return { letra: u.letra, etiqueta: u.etiqueta, total: u.total, libre: u.libre, puntos, dias_datos: 90, desde: ahora - 90 * DIA, por_dia, se_llena_en, estado: se_llena_en ? "se_llena" : "estable" };
  });
  const cambios = Array.from({ length: filas }, (_, k) => {
    const antes = (k + 1) * 100 * 1024 ** 2;
    const diferencia = (k % 2 ? -1 : 1) * (filas - k) * 30 * 1024 ** 2;
    return { ruta: `C:\\Users\\ana\\Carpeta ${k}`, antes, ahora: antes + diferencia, diferencia };
  });
  const respuestas = {
    ...inicio, inicio: { discos: unidades, nubes: [] }, analisis_anteriores: guardados, cuando_se_llena: pronosticos,
    crecimiento: { desde: ahora - DIA, cambios },
    historial: Array.from({ length: 60 }, (_, k) => ({ id: k + 1, fecha: ahora - k * 3 * DIA, titulo: "Temporales", tipo: "papelera", items: [], bytes: GIB, fallidos: [], deshecha: k % 9 === 0, se_puede_deshacer: true, regla: "temporales" })),
  };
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
}

export async function medir_primer_cuadro(contexto) {
  const servidor = await servir_produccion();
  const page = await contexto.newPage();
  try {
    await page.addInitScript(concha, { analisis: ANALISIS, discos: DISCOS, filas: FILAS, inicio: respuestas_de_inicio() });
    await page.goto(servidor.direccion);
    const riel = page.locator(".riel-boton").filter({ hasText: "Evolución" }).first();
    const otra = page.locator(".riel-boton").filter({ hasText: "Ajustes" }).first();
    await riel.and(page.locator(":enabled")).waitFor({ timeout: 30_000 });
    const evolucion = [];
    const tabla = [];
    await otra.click();
    for (let i = 0; i < VECES; i++) {
      const boton = await riel.elementHandle();
      evolucion.push(
        await page.evaluate(
          ({ boton, analisis, discos }) =>
            new Promise((listo) => {
              const t0 = performance.now();
              boton.click();
              // Full: every analysis row, every drive's card and the growth list are in.
              const mirar = () => {
                const filas = document.querySelectorAll(".evolucion .todos tbody tr").length;
                const tarjetas = document.querySelectorAll(".evolucion .disco-llenado").length;
                const cambios = document.querySelectorAll(".evolucion section li").length;
                if (filas === analisis && tarjetas >= discos && cambios > 0) requestAnimationFrame(() => requestAnimationFrame(() => listo(performance.now() - t0)));
                else requestAnimationFrame(mirar);
              };
              mirar();
            }),
          { boton, analisis: ANALISIS, discos: DISCOS },
        ),
      );
      // The plain table goes into the same frame with a light screen shown, as the screen itself did.
      await otra.click();
      await page.locator(".vista.evolucion").waitFor({ state: "detached" });
      tabla.push(
        await page.evaluate(
          (n) =>
            new Promise((listo) => {
              const t0 = performance.now();
              const t = document.createElement("table");
              const cuerpo = document.createElement("tbody");
              for (let k = 0; k < n; k++) {
                const tr = document.createElement("tr");
                for (const texto of [`16/12/2026 ${k % 24}:00`, "C:\\", `${30 + (k % 17)} s`, String(800_000 + k), `${400 + k} GB`, `${3 + (k % 11)} GB`, `${8 + (k % 13)} GB`]) {
                  const td = document.createElement("td");
                  td.textContent = texto;
                  tr.appendChild(td);
                }
                cuerpo.appendChild(tr);
              }
              t.appendChild(cuerpo);
              document.querySelector("#contenido").appendChild(t);
              requestAnimationFrame(() =>
                requestAnimationFrame(() => {
                  const ms = performance.now() - t0;
                  t.remove();
                  listo(ms);
                }),
              );
            }),
          ANALISIS,
        ),
      );
    }
    const m = { evolucion: mediana(evolucion), tabla: mediana(tabla) };
    return { analisis: ANALISIS, discos: DISCOS, filas: FILAS, veces: VECES, ...m, razon: m.evolucion / m.tabla, todas: { evolucion, tabla } };
  } finally {
    await page.close();
    servidor.parar();
  }
}

await correr_solo(import.meta.url, medir_primer_cuadro);
