import { defineConfig, type Plugin } from "vitest/config";
import react from "@vitejs/plugin-react";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { diccionario_de, IDIOMAS_CON_TABLA, unir_areas, type Area } from "./src/textos/unir.ts";

const aqui = dirname(fileURLToPath(import.meta.url));

// The program's own build values, so the page and the program never disagree.
function valor_programa(nombre: string, porDefecto: string): string {
  try {
    const h = readFileSync(resolve(aqui, "../src/app/configuracion.h"), "utf8");
    const m = new RegExp(`${nombre}\\s*=\\s*"([^"]*)"`).exec(h) ?? new RegExp(`#define\\s+QUORVANE_${nombre}\\s+"([^"]*)"`).exec(h);
    return m ? m[1] : porDefecto;
  } catch {
    return porDefecto;
  }
}

// Geist in two files split by Unicode range, Geist Mono, and their licences.
const LATIN = "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD";
const LATIN_EXT = "U+0100-02AF,U+0304,U+0308,U+0329,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF";
function fuentes(): Plugin {
  const geist = resolve(aqui, "node_modules/geist/dist/fonts");
  const cache = resolve(aqui, "node_modules/.quorvane-fuentes");
  const origen_sans = join(geist, "geist-sans/Geist-Variable.woff2");
  const archivos = (): Record<string, Buffer> => {
    mkdirSync(cache, { recursive: true });
    const partes: [string, string][] = [
      ["Geist-latin.woff2", LATIN],
      ["Geist-latin-ext.woff2", LATIN_EXT],
    ];
    for (const [nombre, rango] of partes) {
      const destino = join(cache, nombre);
      if (existsSync(destino)) continue;
      try {
        execFileSync("pyftsubset", [origen_sans, `--unicodes=${rango}`, "--flavor=woff2", "--layout-features=*", `--output-file=${destino}`]);
      } catch {
        console.warn("pyftsubset is missing (Debian fonttools): the whole Geist font goes in each file");
        return {
          "Geist-latin.woff2": readFileSync(origen_sans),
          "Geist-latin-ext.woff2": readFileSync(origen_sans),
          ...resto(),
        };
      }
    }
    return {
      "Geist-latin.woff2": readFileSync(join(cache, "Geist-latin.woff2")),
      "Geist-latin-ext.woff2": readFileSync(join(cache, "Geist-latin-ext.woff2")),
      ...resto(),
    };
  };
  const resto = () => ({
    "GeistMono-Variable.woff2": readFileSync(join(geist, "geist-mono/GeistMono-Variable.woff2")),
    "Geist-OFL.txt": readFileSync(resolve(aqui, "node_modules/geist/LICENSE.txt")),
    "GeistMono-OFL.txt": readFileSync(resolve(aqui, "node_modules/geist/LICENSE.txt")),
  });
  return {
    name: "quorvane-fuentes",
    configureServer(server) {
      server.middlewares.use("/fuentes/", (req, res, next) => {
        const f = archivos()[(req.url ?? "").replace(/^\//, "")];
        if (!f) return next();
        res.setHeader("Content-Type", req.url!.endsWith(".txt") ? "text/plain; charset=utf-8" : "font/woff2");
        res.end(f);
      });
    },
    generateBundle() {
      for (const [nombre, datos] of Object.entries(archivos())) {
        this.emitFile({ type: "asset", fileName: `fuentes/${nombre}`, source: datos });
      }
    },
  };
}

// One dictionary file per language, idiomas/<code>.json, merged from the
// backend's area files: the page fetches a language's file when it is chosen.
function diccionarios(): Plugin {
  const carpeta = resolve(aqui, "../src/idioma/textos");
  const archivos = (): Record<string, string> => {
    const areas: Record<string, Area> = {};
    for (const n of readdirSync(carpeta).filter((n) => n.endsWith(".json"))) areas[n] = JSON.parse(readFileSync(join(carpeta, n), "utf8"));
    const tablas = unir_areas(areas);
    const salida: Record<string, string> = {};
    for (const c of [...IDIOMAS_CON_TABLA, "en"]) salida[`${c}.json`] = JSON.stringify(diccionario_de(tablas, c));
    return salida;
  };
  return {
    name: "quorvane-diccionarios",
    configureServer(server) {
      server.middlewares.use("/idiomas/", (req, res, next) => {
        const f = archivos()[(req.url ?? "").replace(/^\//, "")];
        if (!f) return next();
        res.setHeader("Content-Type", "application/json");
        res.end(f);
      });
    },
    generateBundle() {
      for (const [nombre, texto] of Object.entries(archivos())) this.emitFile({ type: "asset", fileName: `idiomas/${nombre}`, source: texto });
    },
  };
}

// The preview documents exist only in development, never in the shipped build.
function documentos_prueba(): Plugin {
  return {
    name: "quorvane-prueba",
    apply: "serve",
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const nombre = req.url === "/__prueba.json" ? "prueba.json" : req.url === "/__salud.json" ? "salud.json" : req.url === "/__velocidad.json" ? "velocidad.json" : null;
        if (!nombre) return next();
        res.setHeader("Content-Type", "application/json");
        res.end(readFileSync(resolve(aqui, "prueba", nombre)));
      });
    },
  };
}

export default defineConfig({
  plugins: [react(), fuentes(), diccionarios(), documentos_prueba()],
  base: "/",
  define: {
    __QUORVANE_VERSION__: JSON.stringify(valor_programa("VERSION", "1.0.0")),
    __QUORVANE_WEB__: JSON.stringify(valor_programa("DIRECCION_WEB", "https://quorvane.app")),
  },
  server: { fs: { allow: [".."] } },
  build: { outDir: "dist", assetsDir: "assets", sourcemap: false, emptyOutDir: true },
  test: {
    environment: "jsdom",
    globals: true,
    setupFiles: ["./src/prueba-preparacion.ts"],
    include: ["src/**/*.test.{ts,tsx}"],
    // Limits, not timings: a loaded machine (parallel C++ builds) is slow.
    testTimeout: 30_000,
  },
});
