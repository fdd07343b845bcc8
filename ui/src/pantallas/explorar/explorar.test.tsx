import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { poner_shell } from "../../cliente/puente";
import { shell_falso } from "../../prueba-shell";
import { AJUSTES_PRUEBA } from "../../cliente/prueba";
import type { NodoVista, Resumen } from "../../cliente/tipos";
import { ContextoMarco, type Marco } from "../../marco/contexto";
import { PantallaExplorar } from "./Explorar";

const GIB = 1024 ** 3;
const MIB = 1024 ** 2;
const n = (id: number, ruta: string, tam: number, extra: Partial<NodoVista> = {}): NodoVista => ({
  id,
  nombre: ruta.replace(/\\$/, "").split("\\").pop()!,
  ruta,
  tam,
  local: tam,
  archivos: 10,
  carpetas: 1,
  ...extra,
});
const C = n(0, "C:\\", 100 * GIB);
const FOTOS = n(1, "D:\\Fotos", 20 * GIB);
const USERS = n(2, "C:\\Users", 60 * GIB);
const WINDOWS = n(3, "C:\\Windows", 30 * GIB);
const ARBOL: Record<number, NodoVista[]> = { 0: [USERS, WINDOWS], 1: [], 2: [] };

function resumen(extra: Partial<Resumen> = {}): Resumen {
  return {
    hallazgos: [],
    raices: [C, FOTOS] as unknown as Resumen["raices"],
    discos: [{ letra: "C:", raiz: "C:\\", etiqueta: "W", sistema_archivos: "NTFS", total: 200 * GIB, libre: 50 * GIB, es_sistema: true, clase: "fijo", medio: "SSD" }],
    archivos: 20,
    bytes: 120 * GIB,
    carpetas: 4,
    segundos: 1,
    registro_id: 7,
    grandes: [
      { ruta: "C:\\Users\\pelicula.mkv", bytes: 4 * GIB, local: 4 * GIB, modificado: 1_700_000_000, que_es: null },
      { ruta: "C:\\Windows\\memoria.dmp", bytes: 2 * GIB, local: 2 * GIB, modificado: 1_700_000_000, que_es: "Volcado" },
    ],
    ...extra,
  };
}

function marco_falso(): Marco {
  return {
    navigate_to: vi.fn(),
    open_background_operation: vi.fn(() => 1),
    show_unfinished_operation: vi.fn(() => false),
    publish_operation_state: vi.fn(),
    ocultar_operacion: vi.fn(),
    request_analysis: vi.fn(),
    report_action_result: vi.fn(),
    undo_entry: vi.fn(),
    save_settings_change: vi.fn(async (p) => ({ ...AJUSTES_PRUEBA, ...p })),
    replace_finding: vi.fn(),
    refresh_drive_list: vi.fn(),
    mostrar_aviso: vi.fn(),
  };
}

function abrir(respuestas: Record<string, unknown> = {}, r = resumen(), ajustes = AJUSTES_PRUEBA) {
  const s = shell_falso({
    hijos: (a: { id: number }) => ARBOL[a.id] ?? [],
    crecimiento: { desde: 1_690_000_000, cambios: [{ ruta: "C:\\Users", diferencia: 3 * GIB }] },
    analisis_anteriores: [7, 6].map((id) => ({ id, fecha: 1_700_000_000 - id, cancelado: false, raices: [] })),
    archivos_carpeta: { archivos: [], total: 0, bytes: 0 },
    buscar_en_arbol: [],
    buscar_archivos: [],
    papelera_desde_explorar: { hechos: 1, bytes: 1, fallidos: [], accion: null, cancelado: false },
    ...respuestas,
  });
  const m = marco_falso();
  render(
    <ContextoMarco.Provider value={m}>
      <PantallaExplorar resultado={r} ajustes={ajustes} />
    </ContextoMarco.Provider>,
  );
  return { s, m };
}

const caja = (nombre: RegExp) => screen.getByRole("button", { name: nombre });
const mapa = () => screen.getByRole("list", { name: "Mapa" });
const entrar_en_c = async () => {
  fireEvent.click(caja(/^C:\\ ·/));
  await within(mapa()).findByRole("button", { name: /^C:\\Users ·/ });
};

afterEach(() => {
  poner_shell(null);
  vi.useRealTimers();
});

describe("Explorar levels", () => {
  it("shows the loose pseudo-folder above 1 MiB and opens the loose files from it", async () => {
    const { s } = abrir();
    await entrar_en_c();
    const sueltos = within(mapa()).getByRole("button", { name: /^Archivos sueltos ·/ });
    expect(sueltos).toHaveAccessibleName(/10,0 GB/);
    fireEvent.click(sueltos);
    await waitFor(() => expect(s.nombres()).toContain("archivos_carpeta"));
    expect(await screen.findByText("Esta carpeta no tiene archivos sueltos (todo está en sus subcarpetas).")).toBeInTheDocument();
  });

  it.each([
    ["exactly 1 MiB loose", [n(2, "C:\\Users", 100 * GIB - MIB)]],
    ["200 children", Array.from({ length: 200 }, (_, i) => n(10 + i, `C:\\d${i}`, 1))],
  ])("%s: no pseudo-folder and no loose row", async (_, hijos) => {
    abrir({ hijos: (a: { id: number }) => (a.id === 0 ? hijos : []) });
    fireEvent.click(caja(/^C:\\ ·/));
    await within(mapa()).findByRole("button", { name: new RegExp(`^${hijos[0].ruta.replace(/\\/g, "\\\\")} ·`) });
    expect(within(mapa()).queryByRole("button", { name: /^Archivos sueltos/ })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Lista" }));
    expect(screen.queryByText("Archivos sueltos en esta carpeta")).toBeNull();
  });

  it("a folder without subfolders opens in the loose files; a failed level shows its error", async () => {
    abrir({
      archivos_carpeta: { archivos: [{ nombre: "a.txt", ruta: "D:\\Fotos\\a.txt", bytes: 5, local: 5, modificado: 1 }], total: 3, bytes: 99 },
    });
    fireEvent.click(caja(/^D:\\Fotos ·/));
    expect(await screen.findByText(/3 archivos sueltos \(99 bytes\); se muestran los 1 más grandes/)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Archivos de esta carpeta" })).toHaveAttribute("aria-pressed", "true");
  });

  it("a failed hijos empties the level with its error", async () => {
    abrir({ hijos: () => Promise.reject(new Error("Error: se cayó")) });
    fireEvent.click(caja(/^C:\\ ·/));
    expect(await screen.findByText("No se pudo: se cayó")).toBeInTheDocument();
  });

  it("drops a children answer that arrives after the user moved on", async () => {
    let soltar: (v: unknown) => void = () => {};
    abrir({ hijos: () => new Promise((r) => (soltar = r)) });
    fireEvent.click(caja(/^C:\\ ·/));
    await waitFor(() => expect(screen.getByRole("button", { name: "Todo lo analizado" })).toBeInTheDocument());
    fireEvent.click(screen.getByRole("button", { name: "Todo lo analizado" }));
    await act(async () => soltar([USERS, WINDOWS]));
    expect(within(mapa()).getByRole("button", { name: /^C:\\ ·/ })).toBeInTheDocument();
    expect(within(mapa()).queryByRole("button", { name: /^C:\\Users ·/ })).toBeNull();
  });

  it("Volver and the crumbs go back up; the table shows the growth column", async () => {
    abrir();
    await entrar_en_c();
    fireEvent.click(screen.getByRole("button", { name: "Lista" }));
    const fila = screen.getByRole("button", { name: "Users" }).closest("tr")!;
    expect(fila).toHaveTextContent("▲ 3,0 GB");
    expect(screen.getByRole("button", { name: "Windows" }).closest("tr")).toHaveTextContent("—");
    fireEvent.click(screen.getByRole("button", { name: /Volver/ }));
    await waitFor(() => expect(screen.getByRole("button", { name: "C:\\" })).toBeInTheDocument());
    expect(screen.getByRole("button", { name: /Volver/ })).toBeDisabled();
  });

  it.each([
    ["no saved analysis", []],
    ["only this one", [{ id: 7, fecha: 1, cancelado: false, raices: [] }]],
    ["the earlier one was stopped", [{ id: 7, fecha: 2, cancelado: false, raices: [] }, { id: 6, fecha: 1, cancelado: true, raices: [] }]],
  ])("growth is not asked with %s: nothing to compare with", async (_n, lista) => {
    const { s } = abrir({ analisis_anteriores: lista });
    await waitFor(() => expect(s.nombres()).toContain("analisis_anteriores"));
    await act(async () => void (await new Promise((r) => setTimeout(r, 20))));
    expect(s.nombres()).not.toContain("crecimiento");
  });
});

describe("Recycle Bin and look-only", () => {
  it("a recycled folder vanishes from the map, the table and the large files at once", async () => {
    const { s, m } = abrir();
    await entrar_en_c();
    fireEvent.contextMenu(within(mapa()).getByRole("button", { name: /^C:\\Users ·/ }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Mandar a la papelera…" }));
    const d = screen.getByRole("dialog", { name: '¿Mandar "Users" a la papelera?' });
    expect(d).toHaveTextContent("Es una carpeta de 60,0 GB");
    fireEvent.click(within(d).getByRole("button", { name: "Mandar a la papelera" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(s.llamadas.find((l) => l.nombre === "papelera_desde_explorar")?.args).toEqual({ rutas: ["C:\\Users"] });
    // No warning: the change was recorded.
    expect(m.report_action_result).toHaveBeenCalledWith(null, [], false, undefined, null);
    expect(within(mapa()).queryByRole("button", { name: /^C:\\Users ·/ })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Lista" }));
    expect(screen.queryByRole("button", { name: "Users" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: /^Archivos más grandes/ }));
    expect(screen.queryByText("pelicula.mkv")).toBeNull();
    expect(screen.getAllByText("memoria.dmp").length).toBeGreaterThan(0);
  });

  it("fresher drive figures of the same analysis keep the path and the removed folders", async () => {
    const s = shell_falso({ hijos: (a: { id: number }) => ARBOL[a.id] ?? [], crecimiento: null, papelera_desde_explorar: { hechos: 1, bytes: 1, fallidos: [], accion: null } });
    const m = marco_falso();
    const r = resumen();
    const ver = (x: Resumen) => (
      <ContextoMarco.Provider value={m}>
        <PantallaExplorar resultado={x} ajustes={AJUSTES_PRUEBA} />
      </ContextoMarco.Provider>
    );
    const { rerender } = render(ver(r));
    await entrar_en_c();
    fireEvent.contextMenu(within(mapa()).getByRole("button", { name: /^C:\\Windows ·/ }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Mandar a la papelera…" }));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Mandar a la papelera" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    rerender(ver({ ...r, discos: r.discos.map((d) => ({ ...d, libre: d.libre + 1 })) }));
    expect(within(mapa()).queryByRole("button", { name: /^C:\\Windows ·/ })).toBeNull();
    expect(within(mapa()).getByRole("button", { name: /^C:\\Users ·/ })).toBeInTheDocument();
    rerender(ver({ ...r, registro_id: 8 }));
    await waitFor(() => expect(within(mapa()).getByRole("button", { name: /^C:\\ ·/ })).toBeInTheDocument());
    expect(s.nombres()).toContain("papelera_desde_explorar");
  });

  it("a refusal keeps the dialog open with its text and the folder in place", async () => {
    abrir({ papelera_desde_explorar: { hechos: 0, bytes: 0, fallidos: ["C:\\Users: en uso"], accion: null, cancelado: false } });
    await entrar_en_c();
    fireEvent.contextMenu(within(mapa()).getByRole("button", { name: /^C:\\Users ·/ }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Mandar a la papelera…" }));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Mandar a la papelera" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("C:\\Users: en uso");
    expect(within(mapa()).getByRole("button", { name: /^C:\\Users ·/ })).toBeInTheDocument();
  });

  it("the table's ⋯ button opens a folder's menu from the keyboard; a click outside closes it", async () => {
    abrir();
    await entrar_en_c();
    fireEvent.click(screen.getByRole("button", { name: "Lista" }));
    const fila = screen.getByRole("button", { name: "Windows" }).closest("tr")!;
    fireEvent.click(within(fila).getByRole("button", { name: "Más opciones" }));
    expect(screen.getByRole("menuitem", { name: "Abrir la carpeta" })).toHaveFocus();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("a folder the program never bins: its menu greys Mandar a la papelera… and says why, and a click sends nothing", async () => {
    const DESCARGAS = n(4, "C:\\Users\\ana\\Downloads", 10 * GIB, { protegida: true });
    const { s } = abrir({ hijos: (a: { id: number }) => (a.id === 0 ? [USERS, WINDOWS] : a.id === 2 ? [DESCARGAS] : []) });
    await entrar_en_c();
    fireEvent.click(within(mapa()).getByRole("button", { name: /^C:\\Users ·/ }));
    fireEvent.contextMenu(await within(mapa()).findByRole("button", { name: /^C:\\Users\\ana\\Downloads ·/ }));
    const papelera = screen.getByRole("menuitem", { name: /^Mandar a la papelera…/ });
    expect(papelera).toHaveAttribute("aria-disabled", "true");
    expect(papelera).toHaveTextContent("Quorvane nunca manda esto a la papelera: es un disco entero");
    fireEvent.click(papelera);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(s.nombres()).not.toContain("papelera_desde_explorar");
  });

  it("look-only mode leaves Mandar a la papelera… out of the menu", async () => {
    abrir({}, resumen(), { ...AJUSTES_PRUEBA, solo_mirar: true });
    await entrar_en_c();
    fireEvent.contextMenu(within(mapa()).getByRole("button", { name: /^C:\\Users ·/ }));
    const menu = screen.getByRole("menu");
    expect(within(menu).getAllByRole("menuitem").map((b) => b.textContent)).toEqual([
      "Abrir la carpeta",
      "¿Qué es esta carpeta?",
      "Analizar sólo esta carpeta",
      "Siempre ignorar esta carpeta",
      "Copiar la ruta",
    ]);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
  });
});

describe("search box", () => {
  const folders = Array.from({ length: 40 }, (_, i) => ({ id: 100 + i, nombre: `f${i}`, ruta: `C:\\f${i}`, tam: 40 - i, archivos: 1 }));
  const files = Array.from({ length: 100 }, (_, i) => ({ ruta: `C:\\x\\a${i}.iso`, nombre: `a${i}.iso`, tam: 100 - i, modificado: 1 }));
  const escribir = (texto: string) => {
    const caja_ = screen.getByRole("searchbox", { name: "Buscar en todo lo analizado (nombre, *.iso, >1 GB)" });
    fireEvent.focus(caja_);
    fireEvent.change(caja_, { target: { value: texto } });
  };

  it("waits 250 ms after the last key, then shows up to 30 folders and 60 files", async () => {
    vi.useFakeTimers();
    const { s } = abrir({ buscar_en_arbol: folders, buscar_archivos: files });
    escribir("fa");
    await act(async () => void (await vi.advanceTimersByTimeAsync(249)));
    expect(s.nombres()).not.toContain("buscar_archivos");
    await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
    expect(s.nombres().filter((x) => x.startsWith("buscar"))).toEqual(["buscar_en_arbol", "buscar_archivos"]);
    vi.useRealTimers();
    await screen.findByRole("heading", { name: "Archivos" });
    const hallados = document.querySelectorAll(".resultados-busqueda .hallado");
    expect(hallados).toHaveLength(90);
  });

  it.each([["*.iso"], ["> 1 gb"], ["foto *.jpg"]])("%s skips the folder search", async (texto) => {
    const { s } = abrir({ buscar_archivos: [] });
    escribir(texto);
    expect(await screen.findByText("No se encontró nada con eso.")).toBeInTheDocument();
    expect(s.nombres()).not.toContain("buscar_en_arbol");
  });

  it("a one-character text searches nothing; a failed call counts as no results", async () => {
    const { s } = abrir({ buscar_en_arbol: () => Promise.reject(new Error("x")), buscar_archivos: () => Promise.reject(new Error("y")) });
    escribir(" a ");
    await new Promise((r) => setTimeout(r, 400));
    expect(s.nombres()).not.toContain("buscar_archivos");
    escribir("ab");
    expect(await screen.findByText("No se encontró nada con eso.")).toBeInTheDocument();
  });

  it("choosing a found folder descends to it level by level", async () => {
    const ana = n(4, "C:\\Users\\Ana", 50 * GIB);
    const { s } = abrir({
      hijos: (a: { id: number }) => ({ 0: [USERS, WINDOWS], 2: [ana], 4: [n(5, "C:\\Users\\Ana\\Videos", GIB)] })[a.id] ?? [],
      buscar_en_arbol: [{ id: 4, nombre: "Ana", ruta: "C:\\Users\\Ana", tam: 50 * GIB, archivos: 3 }],
    });
    escribir("an");
    fireEvent.click(await screen.findByRole("button", { name: /^Ana/ }));
    await within(mapa()).findByRole("button", { name: /^C:\\Users\\Ana\\Videos ·/ });
    expect(s.llamadas.filter((l) => l.nombre === "hijos").map((l) => l.args.id)).toEqual([0, 2, 4]);
    const migas = screen.getByRole("navigation", { name: "Carpetas" });
    expect(within(migas).getAllByRole("button").map((b) => b.textContent)).toEqual(["← Volver", "Todo lo analizado", "C:\\", "Users", "Ana"]);
  });
});

describe("bad input", () => {
  it("an empty analysis, very long and right-to-left names show without a crash", async () => {
    const largo = "é".repeat(32_767) + "x";
    const rtl = "\u05E9\u05DC\u05D5\u05DD\u0301 e\u0301";
    abrir({ hijos: () => [n(8, `C:\\${largo}`, 2 * GIB), n(9, `C:\\${rtl}`, GIB)] });
    fireEvent.click(caja(/^C:\\ ·/));
    await within(mapa()).findByRole("button", { name: new RegExp(`^C:\\\\${rtl}`) });
    expect(new TextEncoder().encode(largo).length).toBe(65_535);
  });

  it("an analysis with no roots offers the empty-level message", () => {
    abrir({}, resumen({ raices: [] as unknown as Resumen["raices"], grandes: [] }));
    expect(screen.getByText("Esta carpeta no tiene subcarpetas.")).toBeInTheDocument();
    expect(screen.getByText("No hay archivos grandes aquí.")).toBeInTheDocument();
  });
});

describe("Exportar a Excel", () => {
  const exportado = (s: ReturnType<typeof abrir>["s"]) => {
    const l = s.llamadas.filter((x) => x.nombre === "guardar_informe").pop()!;
    return { nombre: l.args.nombre as string, filas: (l.args.contenido as string).replace(/^\uFEFF/, "").trim().split(/\r?\n/) };
  };
  it("saves the folders of the shown level, shares of that folder; in the large-files view, the large files", async () => {
    const { s } = abrir({ guardar_informe: ({ nombre }: { nombre: string }) => nombre });
    await entrar_en_c();
    const boton = () => screen.getByRole("button", { name: "Exportar a Excel" });
    expect(boton().parentElement).toContainElement(screen.getByRole("button", { name: "Analizar sólo esta carpeta" }));
    fireEvent.click(boton());
    await screen.findByRole("button", { name: "Guardado en Documentos" });
    const carpetas = exportado(s);
    expect(carpetas.nombre).toMatch(/^Quorvane - carpetas .*\.csv$/);
    expect(carpetas.filas).toHaveLength(3);
    // Shares of C:'s 100 GB (not of the 90 GB shown), then of the 200 GB disk.
    expect(carpetas.filas.slice(1)).toEqual(["C:\\Users;61440;61440;10;60;30", "C:\\Windows;30720;30720;10;30;15"]);

    fireEvent.click(screen.getByRole("button", { name: /^Archivos más grandes/ }));
    await waitFor(() => expect(boton()).toBeInTheDocument());
    fireEvent.click(boton());
    await waitFor(() => expect(exportado(s).nombre).toMatch(/^Quorvane - archivos grandes .*\.csv$/));
    const grandes = exportado(s).filas;
    expect(grandes.slice(1).map((f) => f.split(";")[0].replace(/"/g, ""))).toEqual(["C:\\Users\\pelicula.mkv", "C:\\Windows\\memoria.dmp"]);
  });
});
