// Sugerencias' first frame for a held analysis of 60 findings and 50,000
// items, against a plain 400-row list rendered in the same page. The page
// runs with a stand-in shell (installed before the bundle loads) that answers
// the start commands with that analysis. Run alone: node bench/sugerencias.mjs
import { VECES, correr_solo, mediana, servir_produccion } from "./comun.mjs";

const HALLAZGOS = 60;
const ITEMS = 50_000;
const FILAS = 400;

function concha({ hallazgos, items }) {
  const MIB = 1024 ** 2;
  const por = Math.floor(items / hallazgos);
  const lista = Array.from({ length: hallazgos }, (_, h) => {
    const its = Array.from({ length: h === hallazgos - 1 ? items - por * (hallazgos - 1) : por }, (_, i) => ({
      ruta: `C:\\Datos\\grupo ${h}\\archivo ${i}.bin`, bytes: (i + 1) * MIB, local: (i + 1) * MIB, modificado: 1_700_000_000 + i, nota: null, que_es: null, hasta: null,
    }));
    const local = its.reduce((s, x) => s + x.local, 0);
    return {
      id: `h${h}`, regla: `regla${h}`, titulo: `Sugerencia ${h}`, explicacion: "Archivos de prueba.", detalle: "", grupo: `Grupo ${h % 9}`,
      riesgo: h % 3 === 0 ? "revisar" : "seguro", accion: "papelera", boton: "Mandar a la papelera", contexto: null, bytes: local, local, items: its, pospuestos: [],
    };
  });
  const ajustes = {
    solo_mirar: false, programado: "nunca", hora: "13:00", aviso_libre_pct: 10, aviso_crece_gb: 5, limpieza_auto: false, limpieza_auto_reglas: [],
    seleccion: [], excluidas: [], apagados: [], clic_derecho: false, idioma: "es", guia_vista: true, anclar_visto: true, rapido: true, rapido_elegido: true, repetidos_mb: 20,
  };
  const total = 4 * 1024 ** 4;
  const disco = { letra: "C:", raiz: "C:\\", etiqueta: "W", sistema_archivos: "NTFS", total, libre: total / 4, es_sistema: true, clase: "fijo", medio: "SSD" };
  const resumen = { hallazgos: lista, grandes: [], raices: [], discos: [disco], archivos: items, bytes: total / 2, carpetas: hallazgos, errores: 0, segundos: 30, cancelado: false, registro_id: 1, fecha: 1_700_000_000, guardado: false, incremental: null, tipos: [], edades: [], tamanos: [] };
  const respuestas = {
    inicio: { discos: [disco], nubes: [] }, obtener_ajustes: ajustes, aspectos: [], historial: [], ultimo_analisis: resumen, lugares_anterior: null,
    pantalla_pedida: null, carpeta_pedida: null, anclada_en_barra: true, operacion_en_curso: [], sensor_almacenamiento: null,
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


export async function medir_sugerencias(contexto) {
  const servidor = await servir_produccion();
  const page = await contexto.newPage();
  // Other pages of a shared browser may be in front: a hidden page's frames are throttled.
  await page.bringToFront();
  const riel = (nombre) => page.locator(".riel-boton").filter({ hasText: nombre }).first();
  try {
    await page.addInitScript(concha, { hallazgos: HALLAZGOS, items: ITEMS });
    await page.goto(servidor.direccion);
    await riel("Sugerencias").and(page.locator(":enabled")).waitFor({ timeout: 60_000 });
    const sugerencias = [];
    const lista = [];
    for (let i = 0; i < VECES; i++) {
      await riel("Explorar").click();
      await page.locator(".sugerencias").waitFor({ state: "detached" });
      sugerencias.push(
        await page.evaluate(
          (n) =>
            new Promise((listo) => {
              const t0 = performance.now();
              [...document.querySelectorAll(".riel-boton")].find((b) => b.textContent.includes("Sugerencias")).click();
              const mirar = () => {
                if (document.querySelectorAll(".sugerencias .hallazgo").length === n) requestAnimationFrame(() => requestAnimationFrame(() => listo(performance.now() - t0)));
                else requestAnimationFrame(mirar);
              };
              mirar();
            }),
          HALLAZGOS,
        ),
      );
      lista.push(
        await page.evaluate(
          (n) =>
            new Promise((listo) => {
              const t0 = performance.now();
              const ul = document.createElement("ul");
              for (let k = 0; k < n; k++) {
                const li = document.createElement("li");
                li.textContent = `archivo ${k}.bin · ${k + 1} MB`;
                ul.appendChild(li);
              }
              document.querySelector("#contenido").appendChild(ul);
              requestAnimationFrame(() =>
                requestAnimationFrame(() => {
                  const ms = performance.now() - t0;
                  ul.remove();
                  listo(ms);
                }),
              );
            }),
          FILAS,
        ),
      );
    }
    return { hallazgos: HALLAZGOS, items: ITEMS, filas: FILAS, veces: VECES, sugerencias: mediana(sugerencias), lista: mediana(lista), todas: { sugerencias, lista } };
  } finally {
    await page.close();
    servidor.parar();
  }
}

await correr_solo(import.meta.url, medir_sugerencias);
