// The Discos screen's first full frame with 16 disks and their health
// answers, against the same 16 cards as a plain list in the same page. The
// page runs with a stand-in shell (installed before the bundle loads) that
// answers from the program's own --salud document (prueba/salud.json),
// repeated to 16 disks. Run alone: node bench/discos.mjs
import { readFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { servir_produccion } from "./explorar.mjs";

const DISCOS = 16;
const VECES = 7;
const ui = resolve(dirname(fileURLToPath(import.meta.url)), "..");

function concha({ fisicos, salud }) {
  const ajustes = {
    solo_mirar: false, programado: "nunca", hora: "13:00", aviso_libre_pct: 10, aviso_crece_gb: 5, limpieza_auto: false, limpieza_auto_reglas: [],
    seleccion: [], excluidas: [], apagados: [], clic_derecho: false, idioma: "es", guia_vista: true, anclar_visto: true, rapido: true, rapido_elegido: true, repetidos_mb: 20,
  };
  const disco = { letra: "C:", raiz: "C:\\", etiqueta: "W", sistema_archivos: "NTFS", total: 1e12, libre: 3e11, es_sistema: true, clase: "fijo", medio: "SSD" };
  const respuestas = {
    inicio: { discos: [disco], nubes: [] }, obtener_ajustes: ajustes, aspectos: [], historial: [], ultimo_analisis: null, lugares_anterior: null,
    pantalla_pedida: null, carpeta_pedida: null, anclada_en_barra: true, operacion_en_curso: [], tecnico_leer: { nombre: "", portatil: "" },
    discos_fisicos: fisicos, temperaturas_ahora: [],
  };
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

const mediana = (l) => [...l].sort((a, b) => a - b)[Math.floor(l.length / 2)];

function datos() {
  const doc = JSON.parse(readFileSync(join(ui, "prueba", "salud.json"), "utf8"));
  const fisicos = [];
  const salud = {};
  for (let n = 0; n < DISCOS; n++) {
    const base = doc.fisicos[n % doc.fisicos.length];
    fisicos.push({ ...base, numero: n, es_sistema: n === 0, modelo: `${base.modelo} #${n}` });
    salud[String(n)] = doc.salud[String(base.numero)];
  }
  return { fisicos, salud };
}

export async function medir_discos(contexto) {
  const servidor = await servir_produccion();
  const page = await contexto.newPage();
  try {
    const d = datos();
    await page.addInitScript(concha, d);
    await page.goto(servidor.direccion);
    await page.getByRole("button", { name: "Discos", exact: true }).waitFor({ timeout: 30_000 });
    const pantalla = [];
    const lista = [];
    for (let i = 0; i < VECES; i++) {
      // Each visit starts from a page without the screen's cache.
      if (i > 0) {
        await page.reload();
        await page.getByRole("button", { name: "Discos", exact: true }).waitFor({ timeout: 30_000 });
      }
      pantalla.push(
        await page.evaluate(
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
          DISCOS,
        ),
      );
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
    return { discos: DISCOS, veces: VECES, pantalla: mediana(pantalla), lista: mediana(lista), todas: { pantalla, lista } };
  } finally {
    await page.close();
    servidor.parar();
  }
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const perfil = mkdtempSync(join(tmpdir(), "quorvane-bench-"));
  const contexto = await chromium.launchPersistentContext(perfil, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    viewport: { width: 1280, height: 860 },
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run"],
  });
  try {
    console.log(JSON.stringify(await medir_discos(contexto)));
  } finally {
    await contexto.close();
    rmSync(perfil, { recursive: true, force: true });
  }
}
