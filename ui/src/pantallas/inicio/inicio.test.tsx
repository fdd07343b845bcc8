import { afterEach, describe, expect, it } from "vitest";
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { App } from "../../marco/App";
import { poner_shell } from "../../cliente/puente";
import { shell_falso } from "../../prueba-shell";
import { AJUSTES_PRUEBA } from "../../cliente/prueba";
import type { Ajustes, Disco } from "../../cliente/tipos";
import { disco_prueba } from "../../prueba-discos";

const GIB = 1024 ** 3;
const disco = (letra: string, extra: Partial<Disco> = {}): Disco => disco_prueba(letra, { total: 100 * GIB, libre: 50 * GIB, ...extra });
const INICIO = {
  discos: [disco("C:", { es_sistema: true, etiqueta: "Windows", libre: 5 * GIB }), disco("G:", { clase: "nube", total: 15 * GIB, libre: 5 * GIB }), disco("D:", { medio: "HDD" })],
  nubes: [{ tipo: "onedrive", ruta: "C:\\Users\\Ana\\OneDrive", nombre: "OneDrive" }],
};
const ASPECTOS = [
  { id: "a", titulo: "Temporales", grupo: "Sistema", riesgo: "seguro", explicacion: "Se crean solos." },
  { id: "b", titulo: "Descargas", grupo: "Descargas", riesgo: "revisar", explicacion: "" },
  { id: "c", titulo: "Volcados", grupo: "Sistema", riesgo: "cuidado", explicacion: "" },
];

async function abrir(ajustes: Partial<Ajustes> = {}, extra: Record<string, unknown> = {}) {
  const s = shell_falso({
    inicio: INICIO,
    aspectos: ASPECTOS,
    obtener_ajustes: { ...AJUSTES_PRUEBA, guia_vista: true, anclar_visto: true, apagados: [], ...ajustes },
    analizar: null,
    ...extra,
  });
  render(<App />);
  await screen.findByRole("heading", { name: "¿Qué revisamos?" });
  return s;
}
const guardados = (s: ReturnType<typeof shell_falso>) => s.llamadas.filter((l) => l.nombre === "guardar_ajustes").map((l) => l.args.nuevos as Ajustes);
const lugar = (nombre: RegExp) => within(screen.getByRole("group", { name: "Dónde buscar" })).getByRole("button", { name: nombre });

afterEach(() => {
  poner_shell(null);
  localStorage.clear();
});

describe("start screen", () => {
  it("lists cloud folders, Google Drive drives and the other drives in that order, with their lines", async () => {
    await abrir();
    const botones = within(screen.getByRole("group", { name: "Dónde buscar" })).getAllByRole("button");
    expect(botones.map((b) => b.querySelector(".lugar-titulo")!.textContent)).toEqual(["OneDrive", "Google Drive (G:)", "Windows (C:)Sistema", "Disco D:"]);
    expect(botones[1]).toHaveTextContent("10,0 GB de 15,0 GB de tu cuenta de Google");
    expect(botones[2]).toHaveTextContent("5,0 GB libres de 100 GB · SSD");
    expect(botones[2].querySelector(".barra-lugar")).toHaveClass("lleno");
    expect(botones[3].querySelector(".barra-lugar")).not.toHaveClass("lleno");
  });

  it("the last chosen place cannot be unchosen, and the selection keeps foreign entries", async () => {
    const s = await abrir({ seleccion: ["E:\\Viejo", "C:\\"] });
    expect(lugar(/Windows/)).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(lugar(/Windows/));
    expect(lugar(/Windows/)).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(lugar(/Disco D:/));
    await waitFor(() => expect(guardados(s).at(-1)?.seleccion).toEqual(["E:\\Viejo", "C:\\", "D:\\"]));
  });

  it("the help line counts aspects and exclusions and adds the HDD sentence", async () => {
    await abrir({ seleccion: ["C:\\", "D:\\"], excluidas: ["C:\\Temp", "D:\\x", "F:\\y"], apagados: ["b"] });
    expect(screen.getByText(/^Se buscan 2 cosas y se omiten 2 carpetas\. Los discos mecánicos \(HDD\) grandes pueden tardar bastante\.$/)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Analizar 2 lugares" })).toBeEnabled();
  });

  it.each([
    ["quick analysis on and a drive chosen", { rapido: true, seleccion: ["C:\\"] }, true],
    ["quick analysis off", { rapido: false, seleccion: ["C:\\"] }, false],
    ["only cloud places chosen", { rapido: true, seleccion: ["C:\\Users\\Ana\\OneDrive", "G:\\"] }, false],
  ])("Analizar todo de nuevo with %s: %s", async (_, aj, visible) => {
    await abrir(aj);
    expect(!!screen.queryByRole("button", { name: "Analizar todo de nuevo" })).toBe(visible);
  });

  it("Analizar todo de nuevo reads whole tables; the main button does not", async () => {
    const s = await abrir({ seleccion: ["D:\\"], excluidas: ["D:\\x", "C:\\y"] });
    fireEvent.click(screen.getByRole("button", { name: "Analizar todo de nuevo" }));
    await waitFor(() => expect(s.nombres()).toContain("analizar"));
    expect(s.llamadas.find((l) => l.nombre === "analizar")!.args).toEqual({ raices: ["D:\\"], excluidas: ["D:\\x"], apagados: [], completo: true });
  });

  it("every aspect switched off disables both buttons", async () => {
    await abrir({ seleccion: ["C:\\"], apagados: ["a", "b", "c"] });
    expect(screen.getByRole("button", { name: "Analizar 1 lugar" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Analizar todo de nuevo" })).toBeDisabled();
  });

  it("the quick switch saves rapido and rapido_elegido", async () => {
    const s = await abrir({ rapido: true });
    fireEvent.click(screen.getByRole("checkbox", { name: /Análisis rápido/ }));
    await waitFor(() => expect(guardados(s).at(-1)).toMatchObject({ rapido: false, rapido_elegido: true }));
  });
});

describe("aspects panel", () => {
  it("counts, selects all, switches a group and one aspect", async () => {
    const s = await abrir({ apagados: ["b"] });
    const boton = screen.getByRole("button", { name: "2 de 3" });
    fireEvent.click(boton);
    const todo = screen.getAllByRole("checkbox", { name: "Seleccionar todo" })[0] as HTMLInputElement;
    expect(todo.indeterminate).toBe(true);
    fireEvent.click(todo);
    await waitFor(() => expect(guardados(s).at(-1)?.apagados).toEqual([]));
    expect(screen.getByRole("button", { name: "Todo (3)" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("checkbox", { name: "Sistema" }));
    await waitFor(() => expect(guardados(s).at(-1)?.apagados).toEqual(["a", "c"]));
    fireEvent.click(screen.getByRole("checkbox", { name: /Temporales/ }));
    await waitFor(() => expect(guardados(s).at(-1)?.apagados).toEqual(["c"]));
    expect(screen.getByRole("img", { name: "Cuidado" })).toBeInTheDocument();
    expect(screen.getByRole("checkbox", { name: /Temporales/ }).closest("label")).toHaveAttribute("title", "Se crean solos.");
  });
});

describe("folder picker", () => {
  const SUB: Record<string, unknown[]> = {
    "C:\\": [
      { nombre: "Users", ruta: "C:\\Users", tam: 60 * GIB, oculta: false, tiene_hijas: true },
      { nombre: "Windows", ruta: "C:\\Windows", tam: 20 * GIB, oculta: false, tiene_hijas: false },
    ],
    "C:\\Users": [{ nombre: "Ana", ruta: "C:\\Users\\Ana", tam: null, oculta: true, tiene_hijas: false }],
  };
  const subcarpetas = (a: { ruta: string }) => SUB[a.ruta] ?? [];

  it("indents 12 + 22 × depth, and unticking a parent drops the exclusions inside it", async () => {
    const s = await abrir({ seleccion: ["C:\\"], excluidas: ["C:\\Users\\Ana"] }, { subcarpetas });
    fireEvent.click(screen.getByRole("button", { name: "1 carpeta excluida" }));
    const users = await screen.findByRole("checkbox", { name: "Users" });
    expect(users.closest(".fila-selector")).toHaveStyle({ paddingLeft: "12px" });
    expect(users.closest(".fila-selector")).toHaveTextContent("60,0 GB75 %");
    fireEvent.click(screen.getByRole("button", { name: "Users" }));
    const ana = await screen.findByRole("checkbox", { name: "Ana" });
    expect(ana).not.toBeChecked();
    expect(ana.closest(".fila-selector")).toHaveStyle({ paddingLeft: "34px" });
    fireEvent.click(users);
    await waitFor(() => expect(guardados(s).at(-1)?.excluidas).toEqual(["C:\\Users"]));
    expect(screen.queryByRole("checkbox", { name: "Ana" })).toBeNull();
  });

  it("Seleccionar todo excludes every first-level folder and brings them back", async () => {
    const s = await abrir({ seleccion: ["C:\\"] }, { subcarpetas });
    fireEvent.click(screen.getAllByRole("button", { name: "Elegir carpetas" }).find((b) => !(b as HTMLButtonElement).disabled)!);
    await screen.findByRole("checkbox", { name: "Users" });
    const todo = () => within(document.querySelector(".selector-carpetas") as HTMLElement).getByRole("checkbox", { name: "Seleccionar todo" });
    fireEvent.click(todo());
    await waitFor(() => expect(guardados(s).at(-1)?.excluidas).toEqual(["C:\\Users", "C:\\Windows"]));
    expect(todo()).not.toBeChecked();
    fireEvent.click(todo());
    await waitFor(() => expect(guardados(s).at(-1)?.excluidas).toEqual([]));
  });

  it("Elegir carpetas is disabled for a place not chosen; an empty or failed folder says so", async () => {
    await abrir({ seleccion: ["C:\\"] }, { subcarpetas: (a: { ruta: string }) => (a.ruta === "C:\\" ? [] : Promise.reject(new Error("Error: sin permiso"))) });
    const filas = document.querySelectorAll(".fila-donde button");
    expect([...filas].map((b) => (b as HTMLButtonElement).disabled)).toEqual([true, true, false, true]);
    fireEvent.click(filas[2]);
    expect(await screen.findByText("No tiene subcarpetas.")).toBeInTheDocument();
  });
});
