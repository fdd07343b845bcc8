import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { poner_shell } from "../../cliente/puente";
import { shell_falso } from "../../prueba-shell";
import type { ArchivedFolderView, ArchiveSearchHit } from "../../cliente/tipos";
import { PantallaArchivo } from "./Archivo";
import { drive_groups, folder_name, hit_open_path, next_order, progress_share, sort_rows } from "./logica";

const GIB = 1024 ** 3;

const fila = (id: string, extra: Partial<ArchivedFolderView> = {}): ArchivedFolderView => ({
  id,
  origen: `C:\\Users\\Ana\\${id}`,
  destino: `E:\\Quorvane - Archivo\\C\\Users\\Ana\\${id}`,
  disco: "Copias (E:)",
  fecha: 1_600_000_000,
  bytes: GIB,
  archivos: 10,
  dejado: "nota",
  truncado: false,
  conectado: true,
  ruta_actual: `E:\\Quorvane - Archivo\\C\\Users\\Ana\\${id}`,
  ...extra,
});

const hit = (extra: Partial<ArchiveSearchHit>): ArchiveSearchHit => ({
  id: "a",
  carpeta: "C:\\Fotos",
  ruta: "C:\\Fotos\\Viaje\\playa.jpg",
  nombre: "playa.jpg",
  disco: "Copias (E:)",
  conectado: true,
  ...extra,
});

afterEach(() => {
  poner_shell(null);
  vi.useRealTimers();
});

describe("Archivadas derived values", () => {
  it.each([
    ["C:\\Users\\Ana\\Fotos", "Fotos"],
    ["C:\\Users\\Ana\\Fotos\\", "Fotos"],
    ["D:\\", ""],
    ["D:", ""],
    ["C:/a/b", "b"],
  ])("the folder's name of %s is %s", (origen, nombre) => expect(folder_name(origen)).toBe(nombre));

  it("sorts names with numbers in numeric order, case ignored, equal rows in listing order", () => {
    const filas = [fila("foto 10"), fila("Foto 9"), fila("foto 9", { fecha: 5 }), fila("álbum")];
    expect(sort_rows(filas, "nombre", "asc").map((f) => f.id)).toEqual(["álbum", "Foto 9", "foto 9", "foto 10"]);
    expect(sort_rows(filas, "fecha", "asc").map((f) => f.id)).toEqual(["foto 9", "foto 10", "Foto 9", "álbum"]);
  });

  it("clicks: the active column reverses, another starts descending, the name ascending", () => {
    expect(next_order({ columna: "fecha", dir: "desc" }, "fecha")).toEqual({ columna: "fecha", dir: "asc" });
    expect(next_order({ columna: "fecha", dir: "asc" }, "bytes")).toEqual({ columna: "bytes", dir: "desc" });
    expect(next_order({ columna: "fecha", dir: "desc" }, "nombre")).toEqual({ columna: "nombre", dir: "asc" });
  });

  it("groups by drive in order of their first row, connected groups first", () => {
    const filas = [
      fila("1", { disco: "Viejo (F:)", conectado: false }),
      fila("2", { disco: "Copias (E:)", conectado: false }),
      fila("3", { disco: "Viejo (F:)", conectado: false }),
      fila("4", { disco: "Copias (E:)", conectado: true }),
      fila("5", { disco: "Otro (G:)", conectado: false }),
    ];
    const g = drive_groups(filas);
    expect(g.map((x) => [x.disco, x.conectado, x.filas.map((f) => f.id).join()])).toEqual([
      ["Copias (E:)", true, "2,4"],
      ["Viejo (F:)", false, "1,3"],
      ["Otro (G:)", false, "5"],
    ]);
  });

  it("a hit opens the folder holding it inside the archive now, a drive root's hit too", () => {
    const filas = [
      fila("a", { ruta_actual: "F:\\Quorvane - Archivo\\C\\Fotos" }),
      fila("r", { origen: "D:\\", ruta_actual: "F:\\Quorvane - Archivo\\D" }),
      fila("x", { ruta_actual: "" }),
    ];
    expect(hit_open_path(hit({}), filas)).toBe("F:\\Quorvane - Archivo\\C\\Fotos\\Viaje");
    expect(hit_open_path(hit({ ruta: "C:\\Fotos\\suelta.jpg" }), filas)).toBe("F:\\Quorvane - Archivo\\C\\Fotos");
    expect(hit_open_path(hit({ ruta: "C:\\Fotos", nombre: "Fotos" }), filas)).toBe("F:\\Quorvane - Archivo\\C\\Fotos");
    expect(hit_open_path(hit({ id: "r", carpeta: "D:\\", ruta: "D:\\Viaje\\a.jpg" }), filas)).toBe("F:\\Quorvane - Archivo\\D\\Viaje");
    expect(hit_open_path(hit({ id: "x" }), filas)).toBeNull();
    expect(hit_open_path(hit({ id: "nadie" }), filas)).toBeNull();
  });

  it.each([
    [null, 0.03],
    [{ hechos: 0, total: 3, bytes: 0, bytes_total: 0 }, 0.03],
    [{ hechos: 1, total: 3, bytes: 1, bytes_total: 100 }, 0.03],
    [{ hechos: 2, total: 3, bytes: 50, bytes_total: 100 }, 0.5],
    [{ hechos: 3, total: 3, bytes: 100, bytes_total: 100 }, 1],
  ])("the bar for %j is %d", (a, f) => expect(progress_share(a)).toBeCloseTo(f));
});

function abrir(respuestas: Record<string, unknown> = {}) {
  const s = shell_falso({ archivo_lista: { carpetas: [] }, archivo_buscar: [], abrir: null, ...respuestas });
  render(<PantallaArchivo />);
  return s;
}

describe("Archivadas screen", () => {
  it("asks for the listing once; empty, it says how to archive", async () => {
    const s = abrir();
    expect(await screen.findByText(/^Todavía no archivaste nada\./)).toBeInTheDocument();
    expect(s.nombres().filter((n) => n === "archivo_lista")).toHaveLength(1);
  });

  it("a failed listing shows the error without its prefix and an empty list", async () => {
    abrir({ archivo_lista: () => Promise.reject(new Error("Error: no se pudo leer")) });
    expect(await screen.findByRole("alert")).toHaveTextContent(/^no se pudo leer$/);
    expect(screen.getByText(/^Todavía no archivaste nada\./)).toBeInTheDocument();
  });

  it("shows groups, the summary, the row's line and what a row away offers", async () => {
    const s = abrir({
      archivo_lista: {
        carpetas: [
          fila("Lejos", { disco: "Viejo (F:)", conectado: false, ruta_actual: "", fecha: 1_700_000_000 }),
          fila("Cerca", { dejado: "acceso", truncado: true, archivos: 1 }),
        ],
      },
    });
    expect(await screen.findByText("2 carpetas archivadas, 2,0 GB en total.")).toBeInTheDocument();
    const grupos = screen.getAllByRole("rowgroup").slice(1);
    expect(grupos[0]).toHaveTextContent("Copias (E:) Conectado");
    expect(grupos[1]).toHaveTextContent("Viejo (F:) No está conectado: conéctalo para abrir o devolver lo que tiene");
    expect(grupos[0]).toHaveTextContent(
      "C:\\Users\\Ana\\Cerca · 1 archivo · con un acceso en su lugar · el catálogo tiene los primeros 200.000 archivos",
    );
    expect(within(grupos[1]).getByText("Conecta Viejo (F:)")).toBeInTheDocument();
    expect(within(grupos[1]).queryByRole("button", { name: "Devolver" })).toBeNull();
    fireEvent.click(within(grupos[0]).getByRole("button", { name: "Abrir la carpeta" }));
    await waitFor(() => expect(s.llamadas.find((l) => l.nombre === "abrir")?.args).toEqual({ ruta: "E:\\Quorvane - Archivo\\C\\Users\\Ana\\Cerca" }));
  });

  it("searches 250 ms after the last key, not below 2 characters, and drops a late answer", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let primera: (v: unknown) => void = () => undefined;
    const s = abrir({
      archivo_lista: { carpetas: [fila("a")] },
      archivo_buscar: (a: { texto: string }) =>
        a.texto === "pla" ? new Promise((r) => (primera = r)) : Array.from({ length: 500 }, (_, i) => hit({ nombre: `playa ${i}.jpg` })),
    });
    const campo = await screen.findByRole("searchbox", { name: "Buscar en el archivo" });
    fireEvent.change(campo, { target: { value: " p " } });
    await act(async () => void vi.advanceTimersByTime(400));
    expect(s.nombres()).not.toContain("archivo_buscar");
    fireEvent.change(campo, { target: { value: " pla " } });
    await act(async () => void vi.advanceTimersByTime(200));
    expect(s.nombres()).not.toContain("archivo_buscar");
    await act(async () => void vi.advanceTimersByTime(60));
    expect(s.llamadas.filter((l) => l.nombre === "archivo_buscar").map((l) => l.args.texto)).toEqual(["pla"]);
    expect(screen.getByText("Buscando…")).toBeInTheDocument();
    fireEvent.change(campo, { target: { value: "playa" } });
    await act(async () => void vi.advanceTimersByTime(300));
    expect(await screen.findByText("Los primeros 500: escribe más para acotar")).toBeInTheDocument();
    await act(async () => primera([]));
    expect(screen.queryByText("No hay ningún archivo con ese nombre en lo archivado.")).toBeNull();
    expect(screen.getAllByText("Estaba en C:\\Fotos\\Viaje")).toHaveLength(500);
  });

  it("the put-back dialog: its texts, the bar while it runs, the listing it returns", async () => {
    let terminar: (v: unknown) => void = () => undefined;
    const s = abrir({
      archivo_lista: { carpetas: [fila("Fotos", { bytes: 2 * GIB })] },
      archivo_devolver: () => new Promise((r) => (terminar = r)),
    });
    fireEvent.click(await screen.findByRole("button", { name: "Devolver" }));
    const d = screen.getByRole("dialog", { name: "¿Devolver Fotos a su lugar?" });
    expect(d).toHaveTextContent(
      "Se mueve de vuelta a C:\\Users\\Ana\\Fotos, verificando cada archivo, y sale del archivo. Hacen falta 2,0 GB libres en ese disco. La nota que quedó en su lugar se borra.",
    );
    expect(within(d).getByRole("button", { name: "Devolver a su lugar" })).toHaveFocus();
    fireEvent.click(within(d).getByRole("button", { name: "Devolver a su lugar" }));
    expect(await within(d).findByText("Empezando…")).toBeInTheDocument();
    expect(within(d).getByRole("button", { name: "Devolviendo…" })).toBeDisabled();
    expect(within(d).getByRole("button", { name: "Cancelar" })).toBeDisabled();
    await waitFor(() => expect(s.suscritos("avance-accion")).toBe(1));
    act(() => s.emitir("avance-accion", { hechos: 1, total: 4, bytes: GIB, bytes_total: 2 * GIB, actual: "C:\\Users\\Ana\\Fotos\\a.jpg" }));
    expect(within(d).getByText("1,0 GB de 2,0 GB · 50 %")).toBeInTheDocument();
    expect(within(d).getByText("C:\\Users\\Ana\\Fotos\\a.jpg")).toBeInTheDocument();
    expect(within(d).getByRole("progressbar")).toHaveAttribute("aria-valuenow", "50");
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    await act(async () => terminar({ carpetas: [] }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("status")).toHaveTextContent("Listo: Fotos volvió a C:\\Users\\Ana\\Fotos.");
    expect(screen.getByText(/^Todavía no archivaste nada\./)).toBeInTheDocument();
    expect(s.suscritos("avance-accion")).toBe(0);
  });

  it("a failed put-back keeps the dialog open with the error and usable buttons", async () => {
    abrir({
      archivo_lista: { carpetas: [fila("Fotos", { dejado: "acceso" })] },
      archivo_devolver: () => Promise.reject(new Error("Error: El disco de origen no está conectado.")),
    });
    fireEvent.click(await screen.findByRole("button", { name: "Devolver" }));
    const d = screen.getByRole("dialog");
    expect(d).toHaveTextContent("El acceso que quedó en su lugar se reemplaza por la carpeta.");
    fireEvent.click(within(d).getByRole("button", { name: "Devolver a su lugar" }));
    expect(await within(d).findByRole("alert")).toHaveTextContent(/^El disco de origen no está conectado\.$/);
    expect(within(d).getByRole("button", { name: "Devolver a su lugar" })).toBeEnabled();
    fireEvent.click(within(d).getByRole("button", { name: "Cancelar" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
