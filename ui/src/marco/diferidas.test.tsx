import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { Suspense } from "react";
import { App } from "./App";
import { diferida } from "./diferidas";
import { Resguardo } from "./Resguardo";
import { poner_shell } from "../cliente/puente";
import { shell_falso } from "../prueba-shell";
import { interface_language, set_interface_language, usar_tablas } from "../textos/idioma";
import { tablas } from "../textos/tablas";
import { AJUSTES_PRUEBA } from "../cliente/prueba";

afterEach(() => {
  poner_shell(null);
  usar_tablas(tablas);
  set_interface_language("es");
  vi.unstubAllGlobals();
});

describe("deferred screens", () => {
  it("a script that fails to arrive shows the boundary; the retry asks again and draws the screen", async () => {
    let vez = 0;
    const Pantalla = diferida(async () => {
      vez++;
      if (vez === 1) throw new Error("sin conexión");
      return ({ nombre }: { nombre: string }) => <h1>{nombre}</h1>;
    });
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    // Inside act, as a browser would draw once the script settles.
    await act(async () => {
      render(
        <Resguardo>
          <Suspense fallback={<p>esperando</p>}>
            <Pantalla nombre="Discos" />
          </Suspense>
        </Resguardo>,
      );
    });
    expect(screen.getByText("sin conexión")).toBeInTheDocument();
    // Not asked again by itself: only the retry asks.
    await act(() => new Promise((listo) => setTimeout(listo, 50)));
    expect(vez).toBe(1);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Volver a intentar" })));
    expect(screen.getByRole("heading", { name: "Discos" })).toBeInTheDocument();
    expect(vez).toBe(2);
  });

  it("a screen whose script is already here draws in the same frame, with no waiting frame", async () => {
    const Pantalla = diferida(async () => () => <h1>Lista</h1>);
    await act(async () => {
      render(
        <Suspense fallback={<p>esperando</p>}>
          <Pantalla />
        </Suspense>,
      );
    });
    expect(screen.getByRole("heading", { name: "Lista" })).toBeInTheDocument();
    const otro = render(
      <Suspense fallback={<p>esperando</p>}>
        <Pantalla />
      </Suspense>,
    );
    expect(otro.container.textContent).toBe("Lista");
  });
});

describe("the start in another language", () => {
  it("the first frame waits for the chosen language's dictionary: no Spanish frame before it", async () => {
    usar_tablas(new Map());
    let soltar: () => void = () => undefined;
    const pedidas: string[] = [];
    vi.stubGlobal("fetch", (url: string) => {
      pedidas.push(url);
      const cuerpo = JSON.stringify({ ja: [["Ajustes", "設定"]], en: [["Ajustes", "Settings"]] });
      return new Promise<Response>((listo) => (soltar = () => listo(new Response(cuerpo))));
    });
    shell_falso({ obtener_ajustes: { ...AJUSTES_PRUEBA, idioma: "ja", guia_vista: true, anclar_visto: true } });
    render(<App />);
    await vi.waitFor(() => expect(pedidas).toEqual(["/idiomas/ja.json"]));
    expect(screen.queryByRole("navigation")).toBeNull();
    expect(interface_language()).toBe("es");
    await act(async () => soltar());
    expect(await screen.findByRole("button", { name: "設定" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Ajustes" })).toBeNull();
  });
});

// What main.tsx reaches through static imports is the first script. A screen
// imported that way (instead of through `diferida` in registro.tsx) lands in
// it, and the start waits for the whole screen's code.
describe("the first script", () => {
  it("reaches no screen module but the start screen's", () => {
    // Every source of the interface by its path under src/, as text.
    const fuentes = Object.fromEntries(
      Object.entries(import.meta.glob(["/src/**/*.ts", "/src/**/*.tsx"], { query: "?raw", import: "default", eager: true })).map(
        ([k, v]) => [k.slice("/src/".length), v as string],
      ),
    );
    const resolver = (desde: string, a: string) => {
      const partes = desde.split("/").slice(0, -1);
      for (const p of a.split("/")) {
        if (p === "..") partes.pop();
        else if (p !== ".") partes.push(p);
      }
      return partes.join("/");
    };
    const estatico = /^\s*(?:import|export)\s+(?!type\b)(?:[^"';]*?\sfrom\s+)?["'](\.[^"']+)["']/gm;
    const vistos = new Set<string>();
    const pila = ["main.tsx"];
    while (pila.length) {
      const f = pila.pop()!;
      if (vistos.has(f)) continue;
      vistos.add(f);
      for (const m of fuentes[f].matchAll(estatico)) {
        const base = resolver(f, m[1]);
        const hallado = [base + ".ts", base + ".tsx", base].find((c) => /\.tsx?$/.test(c) && c in fuentes);
        if (hallado) pila.push(hallado);
      }
    }
    const pantallas = [...vistos].filter((f) => f.startsWith("pantallas/"));
    expect(pantallas).toContain("pantallas/registro.tsx");
    expect(pantallas).toContain("pantallas/inicio/Inicio.tsx");
    const ajenas = pantallas.filter((f) => f.endsWith(".tsx") && f !== "pantallas/registro.tsx" && !/^pantallas\/(inicio|comunes)\//.test(f));
    expect(ajenas).toEqual([]);
  });
});
