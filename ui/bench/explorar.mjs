// Explorar's first frame for a folder of 10,000 children, against a plain
// 10,000-row list rendered in the same page. The page runs with a stand-in
// shell (installed before the bundle loads) that answers the start commands
// and `hijos` with 10,000 folders. Run alone: node bench/explorar.mjs
import { VECES, correr_solo, mediana, respuestas_de_inicio, servir_produccion } from "./comun.mjs";

const HIJOS = 10_000;

function concha({ hijos, inicio }) {
  const GIB = 1024 ** 3;
  const ninos = Array.from({ length: hijos }, (_, i) => {
    const tam = Math.floor(GIB * 50 * Math.pow(0.9993, i)) + 1;
    return { id: i + 1, nombre: `carpeta ${i}`, ruta: `C:\\Datos\\carpeta ${i}`, tam, local: i % 7 === 0 ? 0 : tam, archivos: 10 + i, carpetas: 0 };
  });
  const total = ninos.reduce((s, n) => s + n.tam, 0);
  const raiz = { id: 0, nombre: "C:\\Datos", ruta: "C:\\Datos", tam: total, local: total, archivos: 1e6, carpetas: hijos };
  const disco = { ...inicio.inicio.discos[0], total: total * 2, libre: total / 2 };
  const resumen = { hallazgos: [], grandes: [], raices: [raiz], discos: [disco], archivos: 1e6, bytes: total, carpetas: hijos + 1, errores: 0, segundos: 1, cancelado: false, registro_id: 1, fecha: 1_700_000_000, guardado: true, incremental: null, tipos: [], edades: [], tamanos: [] };
  const respuestas = {
    ...inicio, inicio: { discos: [disco], nubes: [] }, aspectos: [{ id: "a", titulo: "A", grupo: "", riesgo: "seguro", explicacion: "" }],
    ultimo_analisis: resumen, crecimiento: { desde: 0, cambios: [] },
  };
  window.__QUORVANE__ = {
    async invoke(nombre, args) {
      if (nombre === "hijos") return args.id === 0 ? ninos : [];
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
  const direccion = servidor.direccion;
  const page = await contexto.newPage();
  try {
    await page.addInitScript(concha, { hijos: HIJOS, inicio: respuestas_de_inicio() });
    await page.goto(direccion);
    await page.getByRole("button", { name: "Explorar" }).and(page.locator(":enabled")).waitFor({ timeout: 30_000 });
    await page.getByRole("button", { name: "Explorar" }).click();
    await page.locator(".mapa .caja").first().waitFor();
    const explorar = [];
    const lista = [];
    for (let i = 0; i < VECES; i++) {
      explorar.push(
        await page.evaluate(
          () =>
            new Promise((listo) => {
              const t0 = performance.now();
              document.querySelector(".mapa .caja").click();
              const mirar = () => {
                const cajas = document.querySelectorAll(".mapa .caja").length;
                const migas = document.querySelectorAll(".migas .miga").length;
                if (migas === 2 && cajas > 100) requestAnimationFrame(() => requestAnimationFrame(() => listo(performance.now() - t0)));
                else requestAnimationFrame(mirar);
              };
              mirar();
            }),
        ),
      );
      await page.getByRole("button", { name: "Todo lo analizado" }).click();
      await page.locator(".migas .miga").nth(1).waitFor({ state: "detached" });
      lista.push(
        await page.evaluate(
          (n) =>
            new Promise((listo) => {
              const t0 = performance.now();
              const ul = document.createElement("ul");
              for (let k = 0; k < n; k++) {
                const li = document.createElement("li");
                li.textContent = `carpeta ${k} · ${(50 * Math.pow(0.9993, k)).toFixed(1)} GB`;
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
          HIJOS,
        ),
      );
    }
    return { hijos: HIJOS, veces: VECES, explorar: mediana(explorar), lista: mediana(lista), todas: { explorar, lista } };
  } finally {
    await page.close();
    servidor.parar();
  }
}

await correr_solo(import.meta.url, medir_primer_cuadro);
