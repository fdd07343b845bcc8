// End-to-end run of the first video shrink in Debian's Chromium: the tests'
// build of the program (quorvane-prueba-video, which takes the video tool
// from a loopback HTTPS server with a CA made here) analyses a drive holding
// one oversized clip; the "Videos que se pueden achicar" card is applied, the
// tool is fetched and Debian's ffmpeg (behind the served wrapper) re-encodes
// the clip; then Historial's undo puts the original back.
// Part of e2e/run.mjs; alone: node e2e/video.mjs.
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { ESPERA_LARGA, afirmar, arrancar_programa, casa_nueva, correr_solo, elegir_lugares, elegir_todo, parar, programa_hermano, raiz, registro, riel, ui } from "./comun.mjs";

const artefactos = join(ui, "e2e", "artefactos-video");
const TAM = 650_000_000;

// The loopback server of the video tool tests, serving one archive: the
// wrapper as ffmpeg.exe and ffprobe.exe, and a DLL.
async function servidor_de_la_herramienta() {
  const dir = mkdtempSync(join(tmpdir(), "quorvane-e2e-tls-"));
  const sh = (orden) => execFileSync("sh", ["-c", orden], { cwd: dir, stdio: ["ignore", "ignore", "pipe"] });
  writeFileSync(join(dir, "ext.cnf"), "subjectAltName=IP:127.0.0.1\n");
  sh("openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=prueba-ca");
  sh("openssl req -newkey rsa:2048 -nodes -keyout srv.key -out srv.csr -subj /CN=127.0.0.1");
  sh("openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 2 -extfile ext.cnf");
  mkdirSync(join(dir, "www"));
  execFileSync("python3", ["-c", `
import os, sys, zipfile
envoltorio = open(sys.argv[1], "rb").read()
with zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as z:
    for n in ("ffmpeg.exe", "ffprobe.exe"):
        z.writestr("ffmpeg-9.1/bin/" + n, envoltorio)
    z.writestr("ffmpeg-9.1/bin/avcodec-61.dll", os.urandom(200000))
`, join(raiz, "tests/limpieza/envoltorio_ffmpeg.py"), join(dir, "www/ffmpeg.zip")]);
  const p = spawn("python3", [join(raiz, "tests/limpieza/servidor_tls.py"), "www", "srv.pem", "srv.key", "puerto", "registro"], { cwd: dir, stdio: "ignore" });
  for (let i = 0; i < 400 && !existsSync(join(dir, "puerto")); i++) await new Promise((r) => setTimeout(r, 25));
  const puerto = readFileSync(join(dir, "puerto"), "utf8").trim();
  afirmar(puerto, "the loopback server did not start");
  const base = `https://127.0.0.1:${puerto}/`;
  const fuente = join(dir, "fuente.json");
  writeFileSync(fuente, JSON.stringify({
    fijada: base + "ffmpeg.zip",
    digesto_fijado: createHash("sha256").update(readFileSync(join(dir, "www/ffmpeg.zip"))).digest("hex"),
    sumas: base + "sumas.sha256",
    nueva: base + "nueva.zip",
    autoridad: join(dir, "ca.pem"),
  }));
  return {
    fuente,
    pedidos: () => (existsSync(join(dir, "registro")) ? readFileSync(join(dir, "registro"), "utf8").trim().split("\n") : []),
    cerrar: () => (p.kill(), rmSync(dir, { recursive: true, force: true })),
  };
}

export async function correr_video(contexto) {
  rmSync(artefactos, { recursive: true, force: true });
  const r = registro("e2e video", artefactos);
  const { caso } = r;
  const ejecutable = programa_hermano("quorvane-prueba-video");
  if (!existsSync(ejecutable)) {
    console.log(`e2e video: skipped, ${ejecutable} is built only with the tests`);
    return r;
  }
  const page = await contexto.newPage();
  r.pagina = page;
  const rail = (nombre) => riel(page, nombre);
  const errores = [];
  page.on("pageerror", (e) => errores.push(String(e)));

  const { casa, unidades } = casa_nueva("quorvane-e2e-video-", (casa) => ({ F: { carpeta: join(casa, "f"), etiqueta: "Videos", tipo: "fijo" } }));
  const carpeta = join(casa, "f", "viajes");
  mkdirSync(carpeta, { recursive: true });
  const original = join(carpeta, "playa.mp4");
  const nuevo = join(carpeta, "playa (Quorvane).mp4");
  // A 3 s MPEG-4 Part 2 clip that a trailing free box makes 650 MB (sparse).
  execFileSync("ffmpeg", ["-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=10", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
    "-t", "3", "-c:v", "mpeg4", "-q:v", "2", "-c:a", "aac", "-movflags", "+faststart", original]);
  execFileSync("python3", ["-c", `
import os, struct, sys
tam = os.path.getsize(sys.argv[1])
with open(sys.argv[1], "r+b") as f:
    f.seek(tam)
    f.write(struct.pack(">I4sQ", 1, b"free", int(sys.argv[2]) - tam))
    f.truncate(int(sys.argv[2]))
`, original, String(TAM)]);

  const srv = await servidor_de_la_herramienta();
  const programa = arrancar_programa({ casa, unidades, ejecutable, entorno: { QUORVANE_PRUEBA_FUENTE_VIDEO: srv.fuente } });
  try {
    await page.goto(await programa.url);
    await caso("video: analyse F:", async () => {
      await elegir_lugares(page, [/Videos \(F:\)/]);
      await page.getByRole("button", { name: "Analizar 1 lugar" }).click();
      await rail("Sugerencias").and(page.locator(":enabled")).waitFor({ timeout: ESPERA_LARGA });
    });
    await caso("video: the card offers the clip with its saving; applying fetches the tool and re-encodes it", async () => {
      await rail("Sugerencias").click();
      const card = page.locator(".hallazgo").filter({ has: page.locator("h3", { hasText: "Videos que se pueden achicar" }) });
      await card.waitFor();
      await card.getByRole("button", { name: /^Ver / }).click();
      await card.getByText(/Se ganan unos/).first().waitFor();
      await elegir_todo(card);
      await page.screenshot({ path: join(artefactos, "tarjeta.png"), fullPage: true });
      await card.locator(".botones-tarjeta .boton.prim").click();
      const d = page.getByRole("dialog").last();
      await d.waitFor();
      await page.screenshot({ path: join(artefactos, "dialogo.png"), fullPage: true });
      await d.locator(".modal-acciones .boton").last().click();
      await d.waitFor({ state: "detached", timeout: ESPERA_LARGA });
      await page.getByRole("status").filter({ hasText: /^Listo:/ }).waitFor();
      await page.screenshot({ path: join(artefactos, "aviso.png"), fullPage: true });
      afirmar(!existsSync(original), "the original stayed in its place");
      afirmar(existsSync(nuevo) && statSync(nuevo).size < 5_000_000, "no small re-encoded file beside it");
      afirmar(JSON.stringify(srv.pedidos()) === JSON.stringify(["/ffmpeg.zip"]), `requests: ${srv.pedidos().join(", ")}`);
    });
    await caso("video: Historial's undo brings the original back and sends the new file to the bin", async () => {
      await rail("Historial").click();
      await page.getByRole("heading", { level: 1, name: "Historial" }).waitFor();
      await page.screenshot({ path: join(artefactos, "historial.png"), fullPage: true });
      await page.locator("table tbody tr").first().getByRole("button", { name: /Deshacer/ }).click();
      await page.getByRole("status").filter({ hasText: /^Se recuperaron/ }).waitFor({ timeout: ESPERA_LARGA });
      await page.locator("table tbody tr.deshecha").first().waitFor();
      await page.screenshot({ path: join(artefactos, "historial-deshecho.png"), fullPage: true });
      afirmar(existsSync(original) && statSync(original).size === TAM, "the original is not back whole");
      afirmar(!existsSync(nuevo), "the re-encoded file stayed");
    });
    await caso("video: no uncaught error in the page", () => afirmar(errores.length === 0, errores.join("\n")));
  } catch (e) {
    r.fallo("video: start", e);
  } finally {
    await caso("video: ran clean under the sanitizers", () => parar(programa));
    srv.cerrar();
    rmSync(casa, { recursive: true, force: true });
  }
  await page.close();
  return r;
}

// Alone: node e2e/video.mjs
if (resolve(fileURLToPath(import.meta.url)) === resolve(process.argv[1] ?? "")) await correr_solo(correr_video);
