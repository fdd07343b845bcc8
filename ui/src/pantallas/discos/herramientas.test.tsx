import { afterEach, describe, expect, it } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { poner_shell } from "../../cliente/puente";
import { shell_falso } from "../../prueba-shell";
import type { EraseCheck, SurfaceView } from "../../cliente/tipos_salud";
import { ErasePanel, erase_fraction, maker_tool, typed_confirmation_ok } from "./Borrado";
import { SurfaceMap, SurfacePanel, surface_chart_points, surfaceStore, zone_rows } from "./Superficie";
import { MarcoDePrueba } from "./marco-de-prueba";
import { FISICOS, disco, unidad } from "./prueba-discos";

afterEach(() => {
  poner_shell(null);
  surfaceStore.vaciar();
});
const esperar = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));
const con_marco = (n: React.ReactNode) => render(<MarcoDePrueba>{n}</MarcoDePrueba>);

const CHEQUEO: EraseCheck = {
  numero: 1, modelo: "ST2000DM008-2FR102", serie: "ZFL0A1B2", tamano: 2_000_398_934_016, medio: "HDD", bus: "SATA", se_puede: true,
  motivo: "", dispositivo: "\\\\.\\PhysicalDrive1", comandos: [], segundos_estimados: 13_000,
};

describe("secure erase card and dialog", () => {
  it.each([
    ["ST2000DM008-2FR102", true],
    ["  ST2000DM008-2FR102\t", true],
    ["ZFL0A1B2", true],
    ["st2000dm008-2fr102", false],
    ["ST2000DM008 2FR102", false],
    ["", false],
    ["   ", false],
  ])("typed %j accepted: %s", (escrito, ok) => expect(typed_confirmation_ok(escrito, CHEQUEO)).toBe(ok));

  it("an empty serial never matches, even typed as blanks", () => {
    expect(typed_confirmation_ok(" ", { modelo: "M", serie: "  " })).toBe(false);
  });

  it.each([
    [0, 100, 0],
    [50, 100, 0.5],
    [100, 100, 0.99],
    [5000, 100, 0.99],
    [3, 0, 0.99],
  ])("estimate after %i s of %i s: %f", (h, g, f) => expect(erase_fraction(h, g)).toBeCloseTo(f));

  it.each([
    ["Samsung SSD 870 EVO", "Samsung Magician", false],
    ["CT1000MX500SSD1", "Crucial Storage Executive", false],
    ["Crucial P3", "Crucial Storage Executive", false],
    ["KINGSTON SA400S37", "Kingston SSD Manager", false],
    ["WDC WDS500G2B0A", "Western Digital", true],
    ["ST500LM012", "Seagate", true],
    ["Hitachi HTS545", "Hitachi", true],
  ])("maker tool for %s: %s", (m, nombre, busqueda) => {
    const h = maker_tool(m);
    expect([h.nombre, h.busqueda]).toEqual([nombre, busqueda]);
    expect(h.direccion.startsWith("https://")).toBe(true);
    if (busqueda) expect(decodeURIComponent(h.direccion)).toContain(`${nombre} ${m.trim()} secure erase tool`);
  });

  it("the system disk gets no button and no call", () => {
    const s = shell_falso({});
    con_marco(<ErasePanel disco={FISICOS[0]} unidades={[]} />);
    expect(screen.getByText("Este disco tiene el Windows que estás usando: Quorvane nunca lo borra.")).toBeTruthy();
    expect(screen.queryByRole("button")).toBeNull();
    expect(s.nombres()).not.toContain("borrado_comprobar");
  });

  it("a refusal shows its reason; an error loses its leading Error:", async () => {
    shell_falso({ borrado_comprobar: { ...CHEQUEO, se_puede: false, motivo: "Tiene la carpeta de datos de Quorvane." } });
    con_marco(<ErasePanel disco={disco()} unidades={[]} />);
    fireEvent.click(screen.getByRole("button", { name: "Preparar el borrado" }));
    await screen.findByText("Tiene la carpeta de datos de Quorvane.");
    expect(screen.queryByRole("button")).toBeNull();
    poner_shell(null);
    shell_falso({ borrado_comprobar: () => Promise.reject(new Error("Error:   Ese disco ya no está.")) });
    con_marco(<ErasePanel disco={disco({ numero: 3 })} unidades={[]} />);
    fireEvent.click(screen.getByRole("button", { name: "Preparar el borrado" }));
    expect((await screen.findByText(/Ese disco ya no está/)).textContent).toBe("Ese disco ya no está.");
  });

  it("the button waits for the exact model or serial; while running Escape does not close", async () => {
    let fin: (v: unknown) => void = () => undefined;
    const s = shell_falso({ borrado_comprobar: CHEQUEO, borrado_ejecutar: () => new Promise((r) => (fin = r)) });
    con_marco(<ErasePanel disco={disco()} unidades={[]} />);
    fireEvent.click(screen.getByRole("button", { name: "Preparar el borrado" }));
    fireEvent.click(await screen.findByRole("button", { name: "Borrar el disco…" }));
    const borrar = await screen.findByRole("button", { name: "Borrar todo el disco" });
    const campo = screen.getByRole("textbox", { name: "Modelo o número de serie" });
    expect(campo.getAttribute("autocomplete")).toBe("off");
    fireEvent.change(campo, { target: { value: "st2000dm008-2fr102" } });
    expect(borrar).toHaveProperty("disabled", true);
    fireEvent.change(campo, { target: { value: " ZFL0A1B2 " } });
    expect(borrar).toHaveProperty("disabled", false);
    fireEvent.click(borrar);
    await screen.findByText(/Windows no informa cuánto lleva/);
    expect(s.llamadas.find((l) => l.nombre === "borrado_ejecutar")!.args).toEqual({ numero: 1, modelo: CHEQUEO.modelo, serie: CHEQUEO.serie, confirmacion: "ZFL0A1B2" });
    fireEvent.keyDown(document, { key: "Escape" });
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    expect(screen.getByRole("dialog", { name: /Borrando ST2000DM008-2FR102/ })).toBeTruthy();
    await act(async () => fin({ modelo: CHEQUEO.modelo, segundos: 12 }));
    expect(screen.getByText("Listo: el disco quedó en ceros y sin particiones.")).toBeTruthy();
  });

  it("the offer to copy first closes the erase dialog and opens the backup dialog for this disk", async () => {
    const s = shell_falso({ borrado_comprobar: CHEQUEO, carpetas_usuario: [] });
    con_marco(<ErasePanel disco={disco()} unidades={[unidad("D:", 100, 40), unidad("F:", 500, 400)]} />);
    fireEvent.click(screen.getByRole("button", { name: "Preparar el borrado" }));
    fireEvent.click(await screen.findByRole("button", { name: "Borrar el disco…" }));
    expect(screen.getByText(/¿Tiene algo que quieras guardar\?/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Hacer una copia primero" }));
    await esperar();
    expect(screen.queryByRole("button", { name: "Borrar todo el disco" })).toBeNull();
    expect(screen.getByRole("dialog", { name: "Copiar lo importante a otro disco" })).toBeTruthy();
    expect(s.nombres()).toContain("carpetas_usuario");
    expect(screen.getByText("Todo el disco D:")).toBeTruthy();
  });
});

const vista = (v: Partial<SurfaceView> = {}): SurfaceView => ({
  numero: 1, modelo: "ST2000DM008-2FR102", serie: "ZFL0A1B2", tamano: 1000, leidos: 0, mapa: "", velocidad: [], mb_s: 0, falta: null,
  segundos: 0, zonas_lentas: 0, zonas_ilegibles: 0, sectores_lentos: 0, sectores_ilegibles: 0, lentos: [], ilegibles: [], inicio: 0,
  terminada: 0, en_curso: false, estado: "incompleta", anterior: null, ...v,
});

describe("surface test card", () => {
  it.each([
    ["no saved test", null, "Probar la superficie"],
    ["half done", vista({ leidos: 400, inicio: 1_700_000_000 }), "Seguir la prueba"],
    ["finished", vista({ leidos: 1000, terminada: 1_700_000_500, estado: "bien" }), "Volver a probar la superficie"],
    ["a new test after a finished one", vista({ anterior: { terminada: 1_700_000_500, zonas_lentas: 0, zonas_ilegibles: 0 } }), "Volver a probar la superficie"],
  ])("%s: %s", async (_n, guardada, etiqueta) => {
    shell_falso({ superficie_estado: guardada });
    con_marco(<SurfacePanel disco={disco()} />);
    await esperar();
    expect(screen.getByRole("button").textContent).toBe(etiqueta);
  });

  it("the card gives the disk's size in the units of its Capacidad (128 MiB reads 134 MB, not 128 MB)", async () => {
    shell_falso({ superficie_estado: null });
    con_marco(<SurfacePanel disco={disco({ tamano: 134_217_728 })} />);
    await esperar();
    expect(screen.getByText(/En un disco de 134 MB puede tardar/)).toBeTruthy();
  });

  it("an SSD gets only the note; a disk of unknown medium no card", () => {
    const s = shell_falso({});
    con_marco(<SurfacePanel disco={disco({ medio: "SSD" })} />);
    expect(screen.getByText(/Este es un SSD/)).toBeTruthy();
    expect(screen.queryByRole("button")).toBeNull();
    const { container } = render(<SurfacePanel disco={disco({ medio: "" })} />, { wrapper: MarcoDePrueba });
    expect(container.innerHTML).toBe("");
    expect(s.nombres()).not.toContain("superficie_estado");
  });

  it("starting sends deNuevo as the command layer spells it and follows the live views", async () => {
    let fin: (v: unknown) => void = () => undefined;
    const s = shell_falso({ superficie_estado: null, superficie_iniciar: () => new Promise((r) => (fin = r)) });
    con_marco(<SurfacePanel disco={disco()} />);
    fireEvent.click(await screen.findByRole("button", { name: "Probar la superficie" }));
    fireEvent.click(await screen.findByRole("button", { name: "Empezar la prueba" }));
    await esperar();
    expect(s.llamadas.find((l) => l.nombre === "superficie_iniciar")!.args).toEqual({ numero: 1, deNuevo: false });
    expect(screen.getByText("Esperando el permiso de administrador…")).toBeTruthy();
    s.emitir("avance-superficie", vista({ numero: 2, leidos: 900 }));
    s.emitir("avance-superficie", vista({ leidos: 250, mapa: "vv..", velocidad: [100, 90, 0, 0] }));
    await esperar();
    expect(screen.getByText("Leyendo: 25 %")).toBeTruthy();
    await act(async () => fin(vista({ leidos: 1000, terminada: 1_700_000_900, estado: "bien", mapa: "vvvv", velocidad: [100, 90, 80, 70] })));
    expect(screen.getByRole("heading", { name: "El disco lee bien" })).toBeTruthy();
    expect(s.suscritos("avance-superficie")).toBe(0);
  });

  it("the map: one cell per letter, 50 a row, classes by letter", () => {
    render(<SurfaceMap mapa={".var".repeat(13)} />);
    const celdas = [...document.querySelectorAll(".mapa-superficie rect")];
    expect(celdas).toHaveLength(52);
    expect(celdas.slice(0, 4).map((c) => c.getAttribute("class"))).toEqual(["celda-nada", "celda-ok", "celda-lenta", "celda-mala"]);
    expect([celdas[49].getAttribute("x"), celdas[49].getAttribute("y"), celdas[50].getAttribute("x"), celdas[50].getAttribute("y")]).toEqual(["491", "1", "1", "11"]);
    expect(document.querySelector(".mapa-superficie svg")!.getAttribute("viewBox")).toBe("0 0 500 20");
  });

  it("the chart takes the cells read so far, and needs two of them", () => {
    // 4 cells, a quarter read: one value, no chart; half: x at (i + 0.5)/4 of the track.
    expect(surface_chart_points({ velocidad: [100, 50, 0, 0], leidos: 250, tamano: 1000 })).toEqual([]);
    expect(surface_chart_points({ velocidad: [100, 50, 0, 0], leidos: 500, tamano: 1000 })).toEqual([
      [117.25, 10],
      [263.75, 69],
    ]);
  });

  it("the zone list: unreadable first, at most 12 rows", () => {
    const z = (i: number) => ({ desde: i * 4_194_304, bytes: 4_194_304, ms: 1200 });
    const filas = zone_rows({ ilegibles: [z(1), z(2)], lentos: Array.from({ length: 20 }, (_, i) => z(10 + i)) });
    expect(filas).toHaveLength(12);
    expect(filas[0]).toBe("No se pudo leer: 4 MB a partir de los 4 MB del disco");
    expect(filas[2]).toBe("Lenta: 4 MB a partir de los 40 MB del disco (tardó 1.200 ms)");
  });
});
