// The report files as outside programs see them: the three CSV exports opened
// by LibreOffice (converted to PDF, and read back cell by cell) in Spanish and
// English, and the two HTML reports rendered by Debian's Chromium with hostile
// file names. Run by hand (LibreOffice is too heavy for CI):
//   node e2e/informes.mjs
// Output and screenshots land in e2e/artefactos/informes/.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { createServer } from "vite";
import { chromium } from "playwright-core";

const ui = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const salida = join(ui, "e2e", "artefactos", "informes");
rmSync(salida, { recursive: true, force: true });
mkdirSync(salida, { recursive: true });

const fallas = [];
const comprobar = (bien, que) => {
  console.log(`${bien ? "ok  " : "FALLA"} ${que}`);
  if (!bien) fallas.push(que);
};

const vite = await createServer({ root: ui, configFile: join(ui, "vite.config.ts"), server: { middlewareMode: true, hmr: false }, appType: "custom", logLevel: "error" });
const idioma = await vite.ssrLoadModule("/src/textos/idioma.ts");
const csv = await vite.ssrLoadModule("/src/informes/csv.ts");
const html = await vite.ssrLoadModule("/src/informes/html.ts");

const HOSTILES = [
  "C:\\Users\\ana\\=cmd|' /C calc'!A0",
  "=cmd|' /C calc'!A0",
  '+SUM(1;2)',
  '@import "x"',
  'C:\\<script>alert("x")</script>.txt',
  'C:\\"><img src=x onerror=alert(1)>.png',
  'C:\\dice "hola"; chau, adiós.txt',
  "C:\\dos\nlíneas.txt",
  "C:\\foto\u202Egpj.exe",
];
const GB = 1024 ** 3;
const MB = 1024 ** 2;
const ahora = Math.floor(Date.now() / 1000);
const disco = (letra, etiqueta, total, libre, clase = "fijo") => ({ letra, raiz: `${letra}\\`, etiqueta, sistema_archivos: "NTFS", total, libre, es_sistema: letra === "C:", clase, medio: "SSD" });
const discos = [disco("C:", 'Win<dows> "10"', 500 * GB, 120 * GB), disco("D:", "", 0, 0), disco("N:", "OneDrive", 1000 * GB, 1 * GB, "nube")];
const resumen = {
  raices: [{ ruta: "C:\\", id: 0, tam: 380 * GB, archivos: 1 }, { ruta: HOSTILES[4], id: 1, tam: 1, archivos: 1 }],
  discos,
  archivos: 1234,
  bytes: 380 * GB,
  carpetas: 99,
  segundos: 12,
  fecha: ahora - 3600,
  hallazgos: [
    {
      id: "temp", titulo: "Archivos temporales; viejos", explicacion: 'Se vuelven a crear solos. <b>"sin riesgo"</b>', riesgo: "seguro", accion: "papelera", grupo: "Sistema", boton: "Mandar a la papelera", local: 3 * GB,
      items: HOSTILES.map((ruta, i) => ({ ruta, bytes: (i + 1.5) * MB, local: i === 2 ? 0 : (i + 1.5) * MB, modificado: ahora - i * 86400, que_es: i === 0 ? "=HYPERLINK(\"x\")" : null, nota: i === 1 ? "nota\tcon tab" : null })),
      pospuestos: [{ ruta: "C:\\pospuesto", bytes: 2.125 * MB, local: 2.125 * MB, modificado: 0, hasta: 4102444800 }],
    },
    { id: "rev", titulo: HOSTILES[5], explicacion: HOSTILES[8], riesgo: "revisar", accion: "papelera", grupo: "Descargas", boton: "Mandar a la papelera", local: 7 * GB, items: [{ ruta: "D:\\Descargas\\viejo.iso", bytes: 7 * GB, local: 7 * GB, modificado: ahora }] },
  ],
};

// ---- CSV through LibreOffice ----
const soffice = ["/usr/bin/soffice", "/usr/bin/libreoffice"].find(existsSync);
const perfil = mkdtempSync(join(tmpdir(), "quorvane-lo-"));
function libreoffice(args, cwd) {
  execFileSync(soffice, [`-env:UserInstallation=${pathToFileURL(perfil).href}`, "--headless", ...args], { cwd, stdio: ["ignore", "pipe", "pipe"], timeout: 120_000 });
}
// LibreOffice reads our file with our separator and writes it back tab-separated: the cells it saw.
function celdas_vistas(archivo, sep) {
  const dir = mkdtempSync(join(tmpdir(), "quorvane-lo-csv-"));
  const codigo = sep.charCodeAt(0);
  libreoffice([`--infilter=CSV:${codigo},34,76,1`, "--convert-to", "csv:Text - txt - csv (StarCalc):9,34,76,1,,0,false,true,false,false", "--outdir", dir, archivo], dir);
  const texto = readFileSync(join(dir, archivo.split("/").pop()), "utf8").replace(/^\uFEFF/, "");
  const filas = [];
  let fila = [], celda = "", q = false;
  for (let i = 0; i < texto.length; i++) {
    const c = texto[i];
    if (q) {
      if (c === '"' && texto[i + 1] === '"') {
        celda += '"';
        i++;
      } else if (c === '"') q = false;
      else celda += c;
    } else if (c === '"' && celda === "") q = true;
    else if (c === "\t") {
      fila.push(celda);
      celda = "";
    } else if (c === "\n" || c === "\r") {
      if (c === "\r" && texto[i + 1] === "\n") i++;
      fila.push(celda);
      filas.push(fila);
      fila = [];
      celda = "";
    } else celda += c;
  }
  if (celda !== "" || fila.length) {
    fila.push(celda);
    filas.push(fila);
  }
  return filas;
}

if (!soffice) {
  comprobar(false, "LibreOffice is not installed (apt-get install -y --no-install-recommends libreoffice-calc-nogui)");
} else {
  // The control: a raw formula is evaluated by this import, so the checks below mean something.
  const control = join(salida, "control.csv");
  writeFileSync(control, "\uFEFFa;b\r\n=1+1;x", "utf8");
  const vistoControl = celdas_vistas(control, ";");
  comprobar(vistoControl[1]?.[0] === "2", `control: LibreOffice evaluates a raw =1+1 (read ${JSON.stringify(vistoControl[1]?.[0])})`);
  for (const [codigo, sep] of [["es", ";"], ["en", ","]]) {
    idioma.set_interface_language(codigo);
    const exportes = {
      sugerencias: csv.findings_csv(resumen),
      carpetas: csv.folders_csv([{ ruta: HOSTILES[1], tam: 3 * GB, local: GB, archivos: 10 }, { ruta: "C:\\Datos", tam: GB, local: GB, archivos: 1 }], discos),
      "archivos grandes": csv.large_files_csv(HOSTILES.map((ruta, i) => ({ ruta, bytes: (i + 1) * GB, local: i % 2 ? 0 : GB, modificado: ahora, que_es: "Video; grande" })), discos),
    };
    for (const [tipo, texto] of Object.entries(exportes)) {
      const nombre = `${codigo}-${tipo.replace(" ", "-")}.csv`;
      const ruta = join(salida, nombre);
      writeFileSync(ruta, texto, "utf8");
      libreoffice(["--convert-to", "pdf", "--outdir", salida, ruta], salida);
      comprobar(existsSync(ruta.replace(/\.csv$/, ".pdf")), `${codigo} ${tipo}: LibreOffice made a PDF`);
      const vistas = celdas_vistas(ruta, sep);
      const columnas = vistas[0].length;
      comprobar(columnas === { sugerencias: 12, carpetas: 6, "archivos grandes": 6 }[tipo], `${codigo} ${tipo}: ${columnas} columns`);
      comprobar(vistas.every((f) => f.length === columnas), `${codigo} ${tipo}: every row keeps its ${columnas} columns`);
      const esperadas = texto.slice(1).split("\r\n").length;
      comprobar(vistas.length === esperadas, `${codigo} ${tipo}: ${vistas.length} rows read, ${esperadas} written`);
      const formulas = vistas.flat().filter((c) => /^[=+\-@]/.test(c));
      comprobar(formulas.length === 0, `${codigo} ${tipo}: no cell is read as a formula`);
      const rutas = vistas.slice(1).map((f) => f[tipo === "sugerencias" ? 4 : 0]);
      for (const h of tipo === "carpetas" ? [HOSTILES[1]] : HOSTILES) {
        const vista = /^[=+\-@]/.test(h) ? "'" + h : h;
        comprobar(rutas.includes(vista), `${codigo} ${tipo}: ${JSON.stringify(h)} read back whole in one cell`);
      }
      if (tipo === "sugerencias") {
        comprobar(vistas[0][0] === (codigo === "es" ? "Sugerencia" : "Suggestion"), `${codigo} ${tipo}: first heading ${vistas[0][0]}`);
        comprobar(vistas[1][5] === (codigo === "es" ? "1,5" : "1.5"), `${codigo} ${tipo}: 1.5 MB read as ${vistas[1][5]}`);
      }
      writeFileSync(ruta.replace(/\.csv$/, ".celdas.json"), JSON.stringify(vistas, null, 1));
    }
  }
}
rmSync(perfil, { recursive: true, force: true });

// ---- HTML reports in Chromium ----
idioma.set_interface_language("es");
const paginas = {
  "informe-espacio.html": html.space_report_html(resumen),
  "informe-cliente.html": html.customer_report_html({
    tecnico: { nombre: 'Ana <b>"Técnica"</b>', contacto: HOSTILES[5], logo: "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==", portatil: "" },
    equipo: { nombre: HOSTILES[4], sistema: "Windows 11 Pro 23H2" },
    fisicos: [{ numero: 0, modelo: HOSTILES[5], tamano: 1000 * GB }, { numero: 1, modelo: "", tamano: 2000 * GB }],
    saludes: [{ estado: "bien", veredicto: HOSTILES[4], veredicto_en: "", temperatura: 41, vida_restante: { anios_ritmo: 12, ritmo_dias: 30 } }, null],
    discos,
    historial: [{ id: 1, fecha: ahora - 86400, titulo: HOSTILES[6], tipo: "papelera", items: [], bytes: 4 * GB, fallidos: [], deshecha: false, se_puede_deshacer: true, regla: "" }],
    resumen: html.customer_report_data(resumen),
    ahora,
  }),
};
await vite.close();

const navegador = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
for (const [nombre, texto] of Object.entries(paginas)) {
  const ruta = join(salida, nombre);
  writeFileSync(ruta, texto, "utf8");
  const pagina = await navegador.newPage({ viewport: { width: 1000, height: 1400 } });
  const avisos = [];
  let dialogos = 0;
  pagina.on("console", (m) => avisos.push(m.text()));
  pagina.on("pageerror", (e) => avisos.push(String(e)));
  pagina.on("dialog", (d) => (dialogos++, d.dismiss()));
  await pagina.addInitScript(() => {
    window.print = () => (window.__impreso = true);
  });
  await pagina.goto(pathToFileURL(ruta).href);
  await pagina.waitForFunction(() => window.__impreso === true, null, { timeout: 5000 }).catch(() => {});
  comprobar(await pagina.evaluate(() => window.__impreso === true), `${nombre}: the print script ran under the page's policy`);
  comprobar(dialogos === 0, `${nombre}: no script of the analysis ran (${dialogos} dialogs)`);
  const extra = await pagina.evaluate(() => ({
    scripts: document.querySelectorAll("script").length,
    imgs: [...document.querySelectorAll("img")].map((i) => i.getAttribute("src")?.slice(0, 22)),
    manejadores: [...document.querySelectorAll("*")].filter((e) => [...e.attributes].some((a) => a.name.startsWith("on"))).length,
    texto: document.body.innerText,
  }));
  comprobar(extra.scripts === 1 && extra.manejadores === 0, `${nombre}: one script, no handler attributes`);
  comprobar(extra.imgs.every((s) => s === "data:image/png;base64,"), `${nombre}: only the checked logo as an image (${extra.imgs.length})`);
  for (const h of [HOSTILES[4], HOSTILES[5]]) comprobar(extra.texto.includes(h), `${nombre}: ${JSON.stringify(h)} shown as text`);
  comprobar(!extra.texto.includes("\u202E") && extra.texto.includes("foto[U+202E]gpj.exe"), `${nombre}: a right-to-left override is shown by its code`);
  comprobar(!avisos.some((a) => /Content.Security.Policy|Refused/i.test(a)), `${nombre}: no policy refusal (${avisos.join(" | ")})`);
  await pagina.screenshot({ path: join(salida, nombre.replace(/\.html$/, ".png")), fullPage: true });
  await pagina.close();
}
await navegador.close();

console.log(fallas.length ? `\n${fallas.length} checks failed` : "\nall report checks passed");
process.exit(fallas.length ? 1 : 0);
