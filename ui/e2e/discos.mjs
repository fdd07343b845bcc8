// The Discos screen against the real program over fixture disks (image files
// with real partition tables, recorded NVMe pages, a recorded System log):
// the list, a disk's detail with its plan, a real speed test on a mapped
// ext4 folder with its diagnosis and chart, the check without a test,
// axe-core, screenshots in e2e/artefactos-discos/. Part of
// e2e/run.mjs; alone: node e2e/discos.mjs. With --salud it only rewrites
// prueba/salud.json, the preview's disk list and health answers, from the
// program's own --salud over the same disks; with --grabar the run also keeps
// the speed test's and the check's answers as prueba/velocidad.json.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, statSync, statfsSync, writeFileSync, closeSync, openSync, ftruncateSync, copyFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { caso_escritores } from "./escritores.mjs";
import { ESPERA_LARGA, afirmar, arrancar_programa, binario, casa_nueva, correr_solo, elegir_lugares, parar, pintado, registro, ruta_programa, ui, windows } from "./comun.mjs";

const artefactos = join(ui, "e2e", "artefactos-discos");
const SFDISK = ["/usr/sbin/sfdisk", "/sbin/sfdisk"].find((p) => {
  try {
    execFileSync(p, ["--version"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
});

export function imagen(ruta, bytes, tabla) {
  closeSync(openSync(ruta, "w"));
  const f = openSync(ruta, "r+");
  ftruncateSync(f, bytes);
  closeSync(f);
  execFileSync(SFDISK, ["-q", ruta], { input: tabla });
}

// An NVMe system disk (EFI + C:), a SATA hard disk (D:, a folder on this
// machine's ext4 file system, where the speed test writes) and a USB stick
// without a serial (E:); two storage events of the NVMe disk in the log.
export function fixture_disks(casa) {
  const i = (n) => join(casa, n);
  imagen(i("sys.img"), 256 << 20, "label: gpt\nstart=2048, size=32768, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\nstart=34816, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n");
  imagen(i("hdd.img"), 128 << 20, "label: gpt\nstart=2048, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n");
  imagen(i("usb.img"), 64 << 20, "label: dos\nstart=2048, type=7\n");
  execFileSync("python3", [join(ui, "prueba", "discos", "paginas.py"), i("p0")]);
  for (const c of ["d", "e"]) mkdirSync(i(c), { recursive: true });
  const hace = (h) => new Date(Date.now() - h * 3600_000).toISOString().replace(/\.\d+Z$/, "Z");
  writeFileSync(
    i("eventos.json"),
    JSON.stringify([
      { t: hace(3), p: "stornvme", id: 129, n: 3, a: ["\\Device\\RaidPort0"], m: "Reset to device, \\Device\\RaidPort0, was issued." },
      { t: hace(30), p: "disk", id: 153, n: 3, a: ["\\Device\\Harddisk0\\DR0", "x"], m: "The IO operation at logical block address 0x1000 for Disk 0 was retried." },
    ]),
  );
  // A WSL distribution on D: whose virtual disk had 128 MiB written and then
  // zeroed (a real dynamic VHDX), its root a folder df can measure.
  mkdirSync(i("d/wsl"), { recursive: true });
  mkdirSync(i("raiz-ubuntu"), { recursive: true });
  execFileSync("qemu-img", ["create", "-q", "-f", "vhdx", "-o", "subformat=dynamic", i("d/wsl/ext4.vhdx"), "512M"]);
  execFileSync("qemu-io", ["-f", "vhdx", "-c", "write -P 0xab 0 128M", i("d/wsl/ext4.vhdx")], { stdio: "ignore" });
  execFileSync("qemu-io", ["-f", "vhdx", "-c", "write -P 0 0 128M", i("d/wsl/ext4.vhdx")], { stdio: "ignore" });
  writeFileSync(i("wsl.json"), JSON.stringify({ distribuciones: { Ubuntu: ruta_programa(i("raiz-ubuntu")) } }));
  const lxss = { "{5c2a7e1b-93f4-4d0e-a1c6-2b8f0d7e4a91}": { valores: { BasePath: { tipo: "REG_SZ", dato: "\\\\?\\D:\\wsl" }, DistributionName: { tipo: "REG_SZ", dato: "Ubuntu" } } } };
  // The page-file list the erase check reads: none.
  writeFileSync(
    i("registro.json"),
    JSON.stringify({
      HKEY_LOCAL_MACHINE: { claves: { SYSTEM: { claves: { CurrentControlSet: { claves: { Control: { claves: { "Session Manager": { claves: { "Memory Management": {} } } } } } } } } } },
      HKEY_CURRENT_USER: { claves: { Software: { claves: { Microsoft: { claves: { Windows: { claves: { CurrentVersion: { claves: { Lxss: { claves: lxss } } } } } } } } } } },
    }),
  );
  writeFileSync(
    i("discos.json"),
    JSON.stringify([
      {
        numero: 0, respaldo: ruta_programa(i("sys.img")), modelo: "Samsung SSD 980 1TB", serie: "S64DNX0R123456", firmware: "3B4QFXO7", bus: "NVMe", medio: "SSD",
        descarte: true, windows: true, paginas: ruta_programa(i("p0")), pcie: { actual: 3, ancho: 4, maximo: 4, ancho_maximo: 4 },
      },
      { numero: 1, respaldo: ruta_programa(i("hdd.img")), modelo: "ST2000DM008-2FR102", serie: "ZFL0A1B2", firmware: "0001", bus: "SATA", medio: "HDD", rpm: 7200 },
      { numero: 2, respaldo: ruta_programa(i("usb.img")), modelo: "SanDisk Ultra USB 3.0", serie: "", bus: "USB", medio: "SSD" },
    ]),
  );
  return {
    unidades: {
      C: { carpeta: "/", disco: { numero: 0, imagen: i("sys.img"), desplazamiento: 17825792 } },
      D: { carpeta: i("d"), etiqueta: "Datos", sistema: "NTFS", disco: { numero: 1, imagen: i("hdd.img"), desplazamiento: 1048576 } },
      E: { carpeta: i("e"), etiqueta: "USB", disco: { numero: 2, imagen: i("usb.img"), desplazamiento: 1048576 } },
    },
    env: { QUORVANE_DISCOS: i("discos.json"), QUORVANE_EVENTOS: i("eventos.json"), QUORVANE_REGISTRO: i("registro.json"), QUORVANE_WSL: i("wsl.json") },
  };
}

function rehacer_vista_previa() {
  const casa = casa_nueva("quorvane-e2e-discos-");
  try {
    const f = fixture_disks(casa.casa);
    writeFileSync(casa.unidades, JSON.stringify(f.unidades));
    const salida = join(casa.casa, "salud.json");
    execFileSync(binario, ["--salud", salida], { env: { ...process.env, ...f.env, HOME: casa.casa, QUORVANE_UNIDADES: casa.unidades, ASAN_OPTIONS: "detect_leaks=0" } });
    copyFileSync(salida, join(ui, "prueba", "salud.json"));
  } finally {
    rmSync(casa.casa, { recursive: true, force: true });
  }
}

export async function correr_discos(contexto) {
  rmSync(artefactos, { recursive: true, force: true });
  const r = registro("e2e discos", artefactos);
  const { caso } = r;
  const casa = casa_nueva("quorvane-e2e-discos-");
  const f = fixture_disks(casa.casa);
  writeFileSync(casa.unidades, JSON.stringify(f.unidades));
  // The user's Documents (the profile's own, on C:), for the backup copy.
  mkdirSync(join(casa.casa, "Documents", "cartas"), { recursive: true });
  writeFileSync(join(casa.casa, "Documents", "notas.txt"), "notas\n");
  writeFileSync(join(casa.casa, "Documents", "cartas", "a.txt"), "querida Ana\n".repeat(500));
  writeFileSync(join(casa.casa, "Documents", "cartas", "b.bin"), Buffer.alloc(300_000, 7));
  const antes = { ...process.env };
  Object.assign(process.env, f.env);
  const programa = arrancar_programa(casa);
  process.env = antes;
  const page = await contexto.newPage();
  r.pagina = page;
  const errores = [];
  page.on("pageerror", (e) => errores.push(String(e)));
  // The program's answer to the speed test, kept as an artefact (and, with
  // --grabar, as the preview's recorded answer).
  let medida = null;
  let revision = null;
  page.on("response", async (res) => {
    if (res.url().endsWith("/ipc/medir_velocidad") && res.ok()) medida = await res.json().catch(() => null);
    if (res.url().endsWith("/ipc/diagnosticar_disco") && res.ok()) revision = await res.json().catch(() => null);
  });
  // The view of a diagnosis the program answered: its verdict, every check it
  // made, and the chart with one point per sample once there are 3 or more.
  const vista_del_diagnostico = async (d, titulo, con_prueba, foto) => {
    afirmar(d && d.con_prueba === con_prueba && d.letra === "D:", `diagnosis: ${JSON.stringify(d)?.slice(0, 300)}`);
    const vista = page.locator(".velocidad .diagnostico");
    await vista.waitFor();
    afirmar((await vista.locator(".veredicto small").textContent()) === titulo, "verdict heading");
    afirmar((await vista.locator(".veredicto strong").textContent()) === d.veredicto, "verdict text");
    afirmar((await vista.locator("ul.condiciones li").count()) === d.condiciones.length, "one line per check");
    const grafico = vista.locator("figure.grafico-actividad");
    afirmar(d.muestras.length > 2, `only ${d.muestras.length} samples`);
    await grafico.waitFor();
    afirmar((await grafico.locator("svg path").count()) > 0, "the chart has no curve");
    // The screen scrolls inside its own panel: a tall window shows the whole card.
    const ventana = page.viewportSize();
    await page.setViewportSize({ width: ventana.width, height: 2600 });
    await page.locator(".velocidad").scrollIntoViewIfNeeded();
    await page.locator(".velocidad").screenshot({ path: join(artefactos, foto) });
    await page.setViewportSize(ventana);
  };
  try {
    await page.goto(await programa.url);
    const guia = page.getByRole("dialog", { name: "Bienvenida" });
    await guia.waitFor({ timeout: 5000 }).catch(() => {});
    if (await guia.isVisible().catch(() => false)) await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Discos", exact: true }).click();
    await caso("the list: system disk first, every health read, the glance table", async () => {
      const filas = page.locator("table.vistazo tbody tr");
      await filas.first().waitFor();
      await page.getByText("según SMART y el registro de Windows").waitFor({ timeout: ESPERA_LARGA });
      const modelos = await filas.evaluateAll((l) => l.map((x) => x.querySelector("td").firstChild.textContent));
      afirmar(JSON.stringify(modelos) === JSON.stringify(["Samsung SSD 980 1TB", "ST2000DM008-2FR102", "SanDisk Ultra USB 3.0"]), `rows: ${modelos}`);
      // Of the two events of the recorded log, the one naming Harddisk0 is the
      // NVMe disk's; the port reset names a port no image has.
      const avisos = await filas.first().locator("td").nth(5).textContent();
      afirmar(avisos.trim() === "1", `warnings of disk 0: ${avisos}`);
      await page.screenshot({ path: join(artefactos, "lista.png"), fullPage: true });
      await r.axe(page, "lista");
    });
    await caso_escritores(page, r, join(casa.casa, "d"), artefactos);
    await caso("the virtual disks panel: a fixture VHDX listed, measured and compacted", async () => {
      const panel = page.getByRole("region", { name: "Discos virtuales de Linux (WSL y Docker)" });
      await panel.waitFor();
      const antes = statSync(join(casa.casa, "d", "wsl", "ext4.vhdx")).size;
      afirmar((await panel.locator("small").first().textContent()) === "D:\\wsl\\ext4.vhdx", "the listed path");
      await panel.getByRole("button", { name: "Medir cuánto se libera" }).click();
      await panel.getByText(/^Adentro usa .+: se liberarían unos .+$/).waitFor({ timeout: ESPERA_LARGA });
      await r.axe(page, "virtuales");
      await panel.getByRole("button", { name: "Reducir…" }).click();
      const dialogo = page.locator(".dialogo-virtual");
      await dialogo.waitFor();
      await r.axe(page, "virtuales-dialogo");
      await dialogo.getByRole("button", { name: "Reducir", exact: true }).click();
      await dialogo.getByText(/^Listo: se liberaron /).waitFor({ timeout: ESPERA_LARGA });
      const despues = statSync(join(casa.casa, "d", "wsl", "ext4.vhdx")).size;
      afirmar(despues < antes, `the file did not shrink: ${antes} -> ${despues}`);
      execFileSync("qemu-img", ["check", "-q", "-f", "vhdx", join(casa.casa, "d", "wsl", "ext4.vhdx")]);
      await page.screenshot({ path: join(artefactos, "virtuales-listo.png"), fullPage: true });
      await r.axe(page, "virtuales-listo");
      await dialogo.getByRole("button", { name: "Cerrar" }).click();
      // The list reloaded: the new size, the measurement forgotten.
      await panel.getByRole("button", { name: "Medir cuánto se libera" }).waitFor();
    });
    await caso("one disk's detail with its plan", async () => {
      await page.locator("table.vistazo tbody tr").first().click();
      await page.getByText("Este disco da señales de problemas: así se ataja").waitFor();
      const pasos = await page.locator(".plan li[data-paso]").evaluateAll((l) => l.map((x) => x.getAttribute("data-paso")));
      // C: is this machine's root: its free share, as statfs tells it, decides the space step.
      const fs = statfsSync("/");
      const espacio = fs.bavail / fs.blocks < 0.2 ? ["espacio"] : [];
      const esperados = ["copia", "firmware", ...espacio, "energia", "conexion", "garantia"];
      afirmar(JSON.stringify(pasos) === JSON.stringify(esperados), `steps: ${pasos}`);
      await page.getByRole("region", { name: "Propiedades" }).waitFor();
      await page.screenshot({ path: join(artefactos, "detalle-nvme.png"), fullPage: true });
      await r.axe(page, "detalle-nvme");
    });
    await caso("the plan's backup step: the dialog goes on with an unfinished backup of Documents on D: and marks the step done", async () => {
      // What a killed backup of Documents left on D:: its dated folder, marked, with nothing copied yet.
      const base = join(casa.casa, "d", "Quorvane - copia de seguridad");
      const a_medias = join(base, "2026-01-02 03-04");
      mkdirSync(join(a_medias, "Documents"), { recursive: true });
      writeFileSync(join(a_medias, "Quorvane - copia a medias.txt"), `${windows(join(casa.casa, "Documents"))}\r\n\r\nA medias.\r\n`);
      const paso = page.locator('.plan li[data-paso="copia"]');
      await paso.getByRole("button", { name: "Hacer la copia" }).click();
      const dialogo = page.getByRole("dialog", { name: "Copiar lo importante a otro disco" });
      await dialogo.waitFor();
      const casillas = dialogo.getByRole("checkbox");
      await casillas.first().waitFor();
      await dialogo.getByText(/^En D: hay una copia a medias \(2026-01-02 03-04\): no es una copia completa\./).waitFor();
      // Documents lies on C:, the system disk: its row alone, ticked.
      afirmar((await casillas.count()) === 1, `rows: ${await casillas.count()}`);
      afirmar(await casillas.first().isChecked(), "Documents starts unticked");
      afirmar((await dialogo.getByRole("radio").count()) === 2, "D: and E: are the destinations");
      await pintado(page);
      await page.screenshot({ path: join(artefactos, "copia-dialogo.png"), fullPage: true });
      await r.axe(page, "copia-dialogo");
      await dialogo.getByRole("radio", { name: /USB \(E:\)/ }).check();
      await dialogo.getByRole("button", { name: "Seguir esa copia" }).click();
      afirmar(await dialogo.getByRole("radio", { name: /Datos \(D:\)/ }).isChecked(), "going on with it chooses D:");
      await dialogo.getByRole("button", { name: /^Copiar .+ a D:$/ }).click();
      await page.getByRole("dialog", { name: "Copia lista" }).waitFor({ timeout: ESPERA_LARGA });
      const texto = await page.getByRole("dialog", { name: "Copia lista" }).textContent();
      afirmar(/Se copiaron 3 archivos \(.+\) a D:\\Quorvane - copia de seguridad\\2026-01-02 03-04\./.test(texto), texto);
      await page.screenshot({ path: join(artefactos, "copia-lista.png"), fullPage: true });
      await r.axe(page, "copia-lista");
      // The copy against the source, by diff, outside the program: the one dated folder, no longer marked.
      const fechadas = execFileSync("ls", [base]).toString().trim().split("\n");
      afirmar(JSON.stringify(fechadas) === JSON.stringify(["2026-01-02 03-04"]), `dated folders: ${fechadas}`);
      execFileSync("diff", ["-r", join(casa.casa, "Documents"), join(a_medias, "Documents")]);
      afirmar(!execFileSync("ls", ["-A", a_medias]).toString().includes("copia a medias"), "the marker stays");
      await page.getByRole("dialog", { name: "Copia lista" }).getByRole("button", { name: "Cerrar" }).click();
      await paso.getByText(/^Hecho el /).waitFor();
      afirmar(await paso.getByRole("checkbox").isChecked(), "the backup step is not marked done");
    });
    await caso("the backup dialog keeps working in the background, in the dark theme too", async () => {
      // A bigger file, so the copy lasts long enough to be hidden.
      writeFileSync(join(casa.casa, "Documents", "video.bin"), Buffer.alloc(400 << 20, 9));
      await page.evaluate(() => document.documentElement.setAttribute("data-tema", "oscuro"));
      await page.locator('.plan li[data-paso="copia"]').getByRole("button", { name: "Hacer la copia" }).click();
      const dialogo = page.getByRole("dialog", { name: "Copiar lo importante a otro disco" });
      await dialogo.getByRole("checkbox").first().waitFor();
      await dialogo.getByRole("radio", { name: /USB \(E:\)/ }).check();
      await dialogo.getByRole("button", { name: /^Copiar .+ a E:$/ }).click();
      const seguir = dialogo.getByRole("button", { name: "Seguir en segundo plano" });
      const lista = page.getByRole("dialog", { name: "Copia lista" });
      // The copy may still end before the button can be pressed.
      let oculto = false;
      try {
        await seguir.click({ timeout: 5000 });
        oculto = true;
      } catch {
        oculto = false;
      }
      if (oculto) {
        const chip = page.locator(".chip-operacion").first();
        await chip.waitFor();
        await page.screenshot({ path: join(artefactos, "copia-chip.png"), fullPage: true });
        await chip.click();
      }
      await lista.waitFor({ timeout: ESPERA_LARGA });
      await pintado(page);
      await page.screenshot({ path: join(artefactos, "copia-lista-oscuro.png"), fullPage: true });
      await r.axe(page, "copia-lista-oscuro");
      await lista.getByRole("button", { name: "Cerrar" }).click();
      await page.evaluate(() => document.documentElement.setAttribute("data-tema", "claro"));
    });
    await caso("a real speed test on D: (an ext4 folder) with its result", async () => {
      const volver = page.getByRole("button", { name: "Todos los discos" });
      if (await volver.isVisible().catch(() => false)) await volver.click();
      await page.locator("table.vistazo tbody tr").nth(1).click();
      await page.getByRole("button", { name: "256 MB" }).click();
      await page.getByRole("button", { name: "Medir velocidad de D:" }).click();
      await page.getByRole("button", { name: "Cancelar" }).waitFor();
      await page.screenshot({ path: join(artefactos, "velocidad-midiendo.png"), fullPage: true });
      await page.locator(".velocidad-resultado").waitFor({ timeout: ESPERA_LARGA });
      const error = await page.locator(".velocidad [role=alert]").count();
      afirmar(error === 0, `the test failed: ${error && (await page.locator(".velocidad [role=alert]").textContent())}`);
      await page.getByText(/^Medido el \d\d\/\d\d\/\d\d\.$/).count();
      await pintado(page);
      await page.waitForTimeout(1200);
      await page.screenshot({ path: join(artefactos, "velocidad-resultado.png"), fullPage: true });
      await r.axe(page, "velocidad");
      afirmar(medida?.velocidad?.letra === "D:", "no answer of medir_velocidad was seen");
      writeFileSync(join(artefactos, "medir_velocidad.json"), JSON.stringify(medida, null, 1));
      await vista_del_diagnostico(medida.diagnostico, "Diagnóstico de la prueba", true, "velocidad-diagnostico.png");
    });
    await caso("the check without a test on D:, its diagnosis view and chart", async () => {
      await page.getByRole("button", { name: "Revisar sin medir" }).click();
      const tarjeta = page.locator(".velocidad");
      await tarjeta.getByText("Diagnóstico del disco").waitFor({ timeout: ESPERA_LARGA });
      afirmar(revision?.letra === "D:", "no answer of diagnosticar_disco was seen");
      writeFileSync(join(artefactos, "diagnosticar_disco.json"), JSON.stringify(revision, null, 1));
      await vista_del_diagnostico(revision, "Diagnóstico del disco", false, "diagnostico-sin-medir-tarjeta.png");
      await pintado(page);
      await page.screenshot({ path: join(artefactos, "diagnostico-sin-medir.png"), fullPage: true });
      await r.axe(page, "diagnostico");
      if (process.argv.includes("--grabar"))
        writeFileSync(join(ui, "prueba", "velocidad.json"), JSON.stringify({ medir_velocidad: medida, diagnosticar_disco: revision }, null, 1) + "\n");
    });
    await caso("the surface card and the secure erase of the fixture hard disk", async () => {
      await page.getByRole("region", { name: "Prueba de superficie" }).getByRole("button", { name: "Probar la superficie" }).waitFor();
      const borrado = page.getByRole("region", { name: "Borrado seguro, para vender o tirar el disco" });
      await borrado.getByRole("button", { name: "Preparar el borrado" }).click();
      await borrado.getByRole("button", { name: "Borrar el disco…" }).click();
      const dialogo = page.getByRole("dialog", { name: "Borrar todo ST2000DM008-2FR102" });
      await dialogo.waitFor();
      await page.screenshot({ path: join(artefactos, "borrado-dialogo.png"), fullPage: true });
      await r.axe(page, "borrado-dialogo");
      await dialogo.getByRole("textbox", { name: "Modelo o número de serie" }).fill("ZFL0A1B2");
      await dialogo.getByRole("button", { name: "Borrar todo el disco" }).click();
      await page.getByText("Listo: el disco quedó en ceros y sin particiones.").waitFor({ timeout: ESPERA_LARGA });
      await page.screenshot({ path: join(artefactos, "borrado-listo.png"), fullPage: true });
      // The image itself, read outside the program: zeros and no partition table.
      const img = readFileSync(join(casa.casa, "hdd.img"));
      afirmar(img.every((b) => b === 0), "the erased image still holds non-zero bytes");
      let tabla = "";
      try {
        tabla = execFileSync(SFDISK, ["-d", join(casa.casa, "hdd.img")], { stdio: ["ignore", "pipe", "ignore"] }).toString();
      } catch {
        tabla = "";
      }
      afirmar(tabla === "", `sfdisk still finds a table: ${tabla}`);
      await page.getByRole("button", { name: "Cerrar" }).click();
    });
    await caso("no uncaught error in the page", async () => afirmar(errores.length === 0, errores.join("\n")));
  } catch (e) {
    r.fallo("discos", e);
  } finally {
    await page.close();
    await parar(programa).catch((e) => r.fallo("program", e));
    rmSync(casa.casa, { recursive: true, force: true });
  }
  await correr_riesgo(contexto, r);
  return r;
}

// A file of `bytes` that takes no space: the walk counts its length.
function disperso(ruta, bytes) {
  mkdirSync(dirname(ruta), { recursive: true });
  const f = openSync(ruta, "w");
  ftruncateSync(f, Math.floor(bytes));
  closeSync(f);
}

// The risk card after a real analysis: F: and G: are two partitions of one
// SATA disk, H: and I: two of another; each pair holds same-named folders of
// nearly the same size, so every copy lies on the same physical disk. The
// first disk reads no health: medio. The second one's recorded SMART page
// shows replaced sectors, so it needs attention: alto, and its two folders,
// the smallest of all, sort first.
async function correr_riesgo(contexto, r) {
  const { caso } = r;
  const casa = casa_nueva("quorvane-e2e-riesgo-");
  const i = (n) => join(casa.casa, n);
  const GIB = 1024 ** 3;
  const MIB = 1024 ** 2;
  const dos = "label: gpt\nstart=2048, size=32768, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\nstart=34816, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n";
  imagen(i("sano.img"), 64 << 20, dos);
  imagen(i("flojo.img"), 64 << 20, dos);
  for (let k = 1; k <= 7; k++) {
    disperso(i(`f/Carpeta0${k}/datos.bin`), 1.1 * GIB + k * MIB);
    disperso(i(`g/Carpeta0${k}/datos.bin`), 1.15 * GIB + k * MIB);
  }
  const fotos = [1.02 * GIB, 1.06 * GIB];
  disperso(i("h/Fotos/todo.bin"), fotos[0]);
  disperso(i("i/Fotos/todo.bin"), fotos[1]);
  execFileSync("python3", [join(ui, "prueba", "discos", "paginas.py"), "--sata", i("p2")]);
  writeFileSync(
    i("discos.json"),
    JSON.stringify([
      { numero: 1, respaldo: ruta_programa(i("sano.img")), modelo: "CT1000MX500SSD1", serie: "2049E4C1A2B3", firmware: "M3CR033", bus: "SATA", medio: "SSD" },
      { numero: 2, respaldo: ruta_programa(i("flojo.img")), modelo: "WDC WD20EZRZ-00Z5HB0", serie: "WD-WCC4M1234567", firmware: "80.00A80", bus: "SATA", medio: "HDD", rpm: 5400, paginas: ruta_programa(i("p2")) },
    ]),
  );
  const parte = (numero, img, n) => ({ numero, imagen: i(img), desplazamiento: n === 0 ? 1048576 : 34816 * 512 });
  writeFileSync(
    casa.unidades,
    JSON.stringify({
      C: { carpeta: "/" },
      F: { carpeta: i("f"), etiqueta: "Uno", tipo: "fijo", disco: parte(1, "sano.img", 0) },
      G: { carpeta: i("g"), etiqueta: "Dos", tipo: "fijo", disco: parte(1, "sano.img", 1) },
      H: { carpeta: i("h"), etiqueta: "Tres", tipo: "fijo", disco: parte(2, "flojo.img", 0) },
      I: { carpeta: i("i"), etiqueta: "Cuatro", tipo: "fijo", disco: parte(2, "flojo.img", 1) },
    }),
  );
  const programa = arrancar_programa({ ...casa, entorno: { QUORVANE_DISCOS: i("discos.json") } });
  const page = await contexto.newPage();
  r.pagina = page;
  const errores = [];
  page.on("pageerror", (e) => errores.push(String(e)));
  const tarjeta = page.getByRole("region", { name: "Riesgo de perder tus datos" });
  const filas = tarjeta.locator("table.riesgo-tabla tbody tr");
  try {
    await page.goto(await programa.url);
    await caso("risk: after an analysis of four partitions the card sits under the disk list", async () => {
      await elegir_lugares(page, [/\(F:\)/, /\(G:\)/, /\(H:\)/, /\(I:\)/]);
      await page.getByRole("button", { name: "Analizar 4 lugares" }).click();
      await page.locator(".riel-boton").filter({ hasText: "Sugerencias" }).and(page.locator(":enabled")).waitFor({ timeout: ESPERA_LARGA });
      await page.getByRole("button", { name: "Discos", exact: true }).click();
      await page.getByText("según SMART y el registro de Windows").waitFor({ timeout: ESPERA_LARGA });
      await filas.first().waitFor();
      const debajo = await page.evaluate(() => {
        const lista = document.querySelector("table.vistazo");
        const card = document.querySelector("section.riesgo");
        return !!lista && !!card && (lista.compareDocumentPosition(card) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
      });
      afirmar(debajo, "the risk card is not below the disk list");
    });
    await caso("risk: same-disk copies read Sólo en el mismo disco físico; alto on the disk needing attention, first, medio on the one that reads nothing", async () => {
      // The rows sort again once the second disk's health read arrives.
      await tarjeta.locator("table.riesgo-tabla tbody tr:first-child", { hasText: "Atención" }).waitFor({ timeout: ESPERA_LARGA });
      afirmar((await filas.count()) === 12, `rows before Ver las: ${await filas.count()}`);
      const texto = await filas.allTextContents();
      afirmar(texto.every((t) => t.includes("Sólo en el mismo disco físico")), `copy texts: ${texto.join(" | ")}`);
      // By size alone the two Fotos would be the last of 16, behind Ver las.
      const celdas = (fila) => fila.locator("td").evaluateAll((l) => l.map((x) => x.innerText.replace(/\s+/g, " ").trim()));
      for (const k of [0, 1]) {
        const c = await celdas(filas.nth(k));
        afirmar(c[0].startsWith("Fotos") && c[1] === "WDC WD20EZRZ-00Z5HB0 Atención" && c[4] === "Alto", `row ${k}: ${c.join(" | ")}`);
      }
      const carpetas = texto.filter((t) => t.includes("Carpeta0"));
      afirmar(carpetas.length === 10 && carpetas.every((t) => t.includes("CT1000MX500SSD1") && t.includes("—") && t.includes("Medio")), `the sound disk's rows: ${carpetas.join(" | ")}`);
      // En peligro: the two Fotos folders' sizes, in the card's units (a GB of 1024³ bytes).
      const peligro = tarjeta.locator(".figura").first();
      const gb = ((fotos[0] + fotos[1]) / GIB).toFixed(1).replace(".", ",");
      afirmar((await peligro.locator("strong").textContent()) === `${gb} GB`, `En peligro: ${await peligro.textContent()}`);
      afirmar((await peligro.textContent()).includes("sin copia y en un disco con problemas: cópialo primero"), `En peligro: ${await peligro.textContent()}`);
      afirmar(await peligro.evaluate((x) => x.classList.contains("destacada")), "the En peligro figure is not highlighted");
    });
    await caso("risk: Ver las 16 shows every row and Ver menos goes back", async () => {
      await tarjeta.getByRole("button", { name: "Ver las 16" }).click();
      afirmar((await filas.count()) === 16, `rows after Ver las: ${await filas.count()}`);
      // The screen scrolls inside its own panel: a tall window shows the whole card.
      await r.temas(page, "riesgo", { elemento: tarjeta, alto: 2600 });
      await tarjeta.getByRole("button", { name: "Ver menos" }).click();
      afirmar((await filas.count()) === 12, `rows after Ver menos: ${await filas.count()}`);
    });
    await caso("risk: a row opens its disk by click and by Enter", async () => {
      const abrir = async (como) => {
        const fila = filas.filter({ hasText: "Fotos" }).first();
        if (como === "click") await fila.click();
        else {
          await fila.focus();
          await page.keyboard.press("Enter");
        }
        await page.getByRole("button", { name: "Todos los discos" }).waitFor();
        await page.locator("nav.miga strong").filter({ hasText: "WDC WD20EZRZ-00Z5HB0" }).waitFor();
        await page.getByRole("button", { name: "Todos los discos" }).click();
        await filas.first().waitFor();
      };
      await abrir("click");
      await abrir("Enter");
    });
    await caso("risk: no uncaught error in the page", async () => afirmar(errores.length === 0, errores.join("\n")));
  } catch (e) {
    r.fallo("riesgo", e);
  } finally {
    await page.close();
    await parar(programa).catch((e) => r.fallo("program (riesgo)", e));
    rmSync(casa.casa, { recursive: true, force: true });
  }
}

if (resolve(process.argv[1] ?? "") === fileURLToPath(import.meta.url)) {
  if (process.argv.includes("--salud")) rehacer_vista_previa();
  else if (process.argv.includes("--riesgo"))
    await correr_solo(async (contexto) => {
      const r = registro("e2e discos", artefactos);
      await correr_riesgo(contexto, r);
      return r;
    });
  else await correr_solo(correr_discos);
}
