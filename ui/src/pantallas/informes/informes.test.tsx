import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { poner_shell } from "../../cliente/puente";
import { shell_falso } from "../../prueba-shell";
import type { Resumen } from "../../cliente/tipos";
import { TarjetaModoTecnico, technician_changed } from "./ModoTecnico";
import { TarjetaMisReglas } from "./MisReglas";
import { BotonExportar, BotonInformeCliente, BotonInformePdf } from "./Botones";
import { hallazgo, item } from "../../prueba-hallazgos";

afterEach(() => {
  poner_shell(null);
  vi.useRealTimers();
});

const REGISTRO = { nombre: "Ana", contacto: "ana@x.com", logo: "", portatil: "" };
const archivo = (nombre: string, tam: number, contenido = "x") => {
  const f = new File([contenido], nombre);
  Object.defineProperty(f, "size", { value: tam });
  return f;
};
const elegir = (testid: string, f: File) => fireEvent.change(screen.getByTestId(testid), { target: { files: [f] } });

describe("technician card", () => {
  it.each([
    ["Ana", "ana@x.com", false],
    ["  Ana ", " ana@x.com\t", false],
    ["Ana Gil", "ana@x.com", true],
    ["Ana", "", true],
  ])("Guardar with %j / %j: %s", (nombre, contacto, si) => {
    expect(technician_changed(REGISTRO, nombre, contacto)).toBe(si);
    expect(technician_changed(null, nombre, contacto)).toBe(false);
  });

  it("sends the fields as typed and takes the answer back", async () => {
    const s = shell_falso({ tecnico_leer: REGISTRO, tecnico_guardar: ({ nombre }: { nombre: string }) => ({ ...REGISTRO, nombre: nombre.trim() }) });
    render(<TarjetaModoTecnico />);
    const campo = await screen.findByDisplayValue("Ana");
    const guardar = screen.getByRole("button", { name: "Guardar" });
    expect(guardar).toBeDisabled();
    fireEvent.change(campo, { target: { value: " Ana Gil " } });
    expect(guardar).toBeEnabled();
    fireEvent.click(guardar);
    expect(await screen.findByText("Guardado")).toBeInTheDocument();
    expect(s.llamadas.find((l) => l.nombre === "tecnico_guardar")?.args).toEqual({ nombre: " Ana Gil ", contacto: "ana@x.com" });
    expect(screen.getByDisplayValue("Ana Gil")).toBeInTheDocument();
    expect(guardar).toBeDisabled();
  });

  it("a file over 15 MiB is refused before any upload; a smaller one goes as a data URL", async () => {
    const logo = "data:image/png;base64,iVBORw0KGgo=";
    const s = shell_falso({ tecnico_leer: REGISTRO, tecnico_logo: () => ({ ...REGISTRO, logo }) });
    render(<TarjetaModoTecnico />);
    await screen.findByDisplayValue("Ana");
    expect(screen.getByText("Sin logo")).toBeInTheDocument();
    elegir("logo-archivo", archivo("grande.png", 15_728_641));
    expect(await screen.findByRole("alert")).toHaveTextContent("Esa imagen no se pudo abrir: usa un PNG, JPG, WebP, BMP o GIF.");
    expect(s.nombres()).not.toContain("tecnico_logo");
    expect((screen.getByTestId("logo-archivo") as HTMLInputElement).value).toBe("");

    elegir("logo-archivo", archivo("chico.png", 15_728_640, "png"));
    expect(await screen.findByRole("img", { name: "Logo" })).toHaveAttribute("src", logo);
    expect(s.llamadas.find((l) => l.nombre === "tecnico_logo")?.args.imagen).toMatch(/^data:.*;base64,/);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("button", { name: "Cambiar el logo" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Quitar" }));
    await waitFor(() => expect(s.llamadas.filter((l) => l.nombre === "tecnico_logo").map((l) => l.args.imagen)).toContain(""));
  });

  it("shows a refusal without its Error: prefix, and the portable note", async () => {
    shell_falso({ tecnico_leer: { ...REGISTRO, portatil: "E:\\Quorvane-datos" }, tecnico_logo: () => Promise.reject(new Error("Error:  Esa imagen no se pudo abrir: usa un PNG, JPG, WebP, BMP o GIF.")) });
    render(<TarjetaModoTecnico />);
    expect(await screen.findByText("Estás usando la versión portátil: todo se guarda en E:\\Quorvane-datos.")).toBeInTheDocument();
    elegir("logo-archivo", archivo("x.gif", 10));
    expect(await screen.findByRole("alert")).toHaveTextContent(/^Esa imagen no se pudo abrir/);
  });
});

const CACHES = [
  { ruta: "C:\\Users\\u\\AppData\\Local\\npm-cache", titulo: "Cachés de programación", regla: "cache_programacion" },
  { ruta: "C:\\Users\\u\\AppData\\Local\\Temp", titulo: "Archivos temporales", regla: "temp_usuario" },
];

describe("Mis reglas card", () => {
  it("adds a trimmed folder, removes one, and replaces both lists with each answer", async () => {
    const s = shell_falso({
      reglas_propias: { ignorar: ["D:\\Viejo"], limpiar_semanal: [] },
      caches_para_limpiar: CACHES,
      ignorar_carpeta: ({ ruta, ignorar }: { ruta: string; ignorar: boolean }) => ({ ignorar: ignorar ? ["D:\\Viejo", ruta] : [], limpiar_semanal: [] }),
    });
    render(<TarjetaMisReglas programado="diario" solo_mirar={false} />);
    expect(await screen.findByText("D:\\Viejo")).toHaveAttribute("title", "D:\\Viejo");
    const campo = screen.getByRole("textbox", { name: "Carpeta para ignorar siempre" });
    const agregar = within(campo.closest("form")!).getByRole("button", { name: "Agregar" });
    fireEvent.change(campo, { target: { value: "   " } });
    expect(agregar).toBeDisabled();
    fireEvent.change(campo, { target: { value: "  D:\\Proyectos\\no-tocar  " } });
    fireEvent.click(agregar);
    expect(await screen.findByText("Listo: se aplica desde el próximo análisis.")).toBeInTheDocument();
    expect(s.llamadas.find((l) => l.nombre === "ignorar_carpeta")?.args).toEqual({ ruta: "D:\\Proyectos\\no-tocar", ignorar: true });
    expect(campo).toHaveValue("");
    fireEvent.click(within(screen.getByText("D:\\Viejo").closest("li")!).getByRole("button", { name: "Quitar" }));
    expect(await screen.findByText("Todavía no ignoras ninguna carpeta.")).toBeInTheDocument();
    expect(screen.queryByText("Listo: se aplica desde el próximo análisis.")).toBeNull();
  });

  it("a refusal stays, without its Error: prefix, until the next action", async () => {
    shell_falso({
      reglas_propias: { ignorar: [], limpiar_semanal: [] },
      caches_para_limpiar: [],
      ignorar_carpeta: () => Promise.reject(new Error("Error: Esa carpeta no existe.")),
    });
    render(<TarjetaMisReglas programado="nunca" solo_mirar={false} />);
    expect(await screen.findByText("En esta PC no hay cachés conocidas para limpiar solas.")).toBeInTheDocument();
    vi.useFakeTimers();
    fireEvent.change(screen.getByRole("textbox"), { target: { value: "C:\\no" } });
    fireEvent.click(screen.getByRole("button", { name: "Agregar" }));
    await act(async () => void (await vi.advanceTimersByTimeAsync(10_000)));
    expect(screen.getByRole("alert")).toHaveTextContent(/^Esa carpeta no existe\.$/);
  });

  it.each([
    [true, "diario", 'Con el modo "sólo mirar" no se limpia nada.'],
    [false, "nunca", "Primero activa el análisis programado."],
    [true, "nunca", 'Con el modo "sólo mirar" no se limpia nada.'],
    [false, "semanal", null],
  ])("weekly caches: look-only %s, %s -> %s; only caches not yet listed are offered", async (solo, programado, aviso) => {
    shell_falso({ reglas_propias: { ignorar: [], limpiar_semanal: ["c:\\users\\u\\appdata\\local\\TEMP", "C:\\Otra"] }, caches_para_limpiar: CACHES });
    render(<TarjetaMisReglas programado={programado} solo_mirar={solo} />);
    const selector = await screen.findByRole("combobox", { name: "Caché para limpiar sola cada semana" });
    await waitFor(() => expect(within(selector).getAllByRole("option")).toHaveLength(2));
    expect(within(selector).getAllByRole("option").map((o) => o.textContent)).toEqual(["Elige una caché…", `Cachés de programación · ${CACHES[0].ruta}`]);
    expect(screen.getByText("Archivos temporales · c:\\users\\u\\appdata\\local\\TEMP")).toBeInTheDocument();
    expect(screen.getByText("C:\\Otra")).toBeInTheDocument();
    for (const texto of ['Con el modo "sólo mirar" no se limpia nada.', "Primero activa el análisis programado."]) {
      expect(!!screen.queryByText(texto)).toBe(texto === aviso);
    }
  });

  it("import: an oversized file is refused at once; the notes count what was added and left out", async () => {
    let omitidas = 2;
    const s = shell_falso({
      reglas_propias: () => Promise.reject(new Error("x")),
      caches_para_limpiar: [],
      importar_reglas_propias: () => ({ reglas: { ignorar: ["C:\\Datos"], limpiar_semanal: [] }, agregadas: 1, omitidas }),
      exportar_reglas_propias: '{"quorvane": "reglas_propias"}',
      guardar_informe: () => "C:\\Users\\u\\Documents\\Quorvane\\Quorvane-mis-reglas.json",
    });
    render(<TarjetaMisReglas programado="diario" solo_mirar={false} />);
    expect(screen.getByRole("button", { name: "Exportar" })).toBeDisabled();
    elegir("reglas-archivo", archivo("r.json", 2_000_001));
    expect(await screen.findByRole("alert")).toHaveTextContent("El archivo no es de reglas de Quorvane.");
    expect(s.nombres()).not.toContain("importar_reglas_propias");

    elegir("reglas-archivo", archivo("r.json", 20, '{"quorvane":"reglas_propias","version":1}'));
    expect(await screen.findByText("Se sumaron 1 reglas. 2 no se pudieron sumar (una caché que no existe en esta PC o una ruta que no es completa).")).toBeInTheDocument();
    expect(s.llamadas.find((l) => l.nombre === "importar_reglas_propias")?.args.texto).toBe('{"quorvane":"reglas_propias","version":1}');
    expect(screen.getByText("C:\\Datos")).toBeInTheDocument();
    omitidas = 0;
    elegir("reglas-archivo", archivo("r.json", 20));
    expect(await screen.findByText("Se sumaron 1 reglas.")).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "Exportar" }));
    expect(await screen.findByText("Guardado en C:\\Users\\u\\Documents\\Quorvane\\Quorvane-mis-reglas.json")).toBeInTheDocument();
    expect(s.llamadas.find((l) => l.nombre === "guardar_informe")?.args).toEqual({ nombre: "Quorvane-mis-reglas.json", contenido: '{"quorvane": "reglas_propias"}' });
  });
});

const RESUMEN: Resumen = {
  hallazgos: [hallazgo({ id: "t", titulo: "Temporales", items: [item("C:\\t", 5)] })],
  raices: [{ ruta: "C:\\", id: 0, tam: 1, archivos: 1 }],
  discos: [{ letra: "C:", raiz: "C:\\", etiqueta: "", sistema_archivos: "NTFS", total: 10, libre: 5, es_sistema: true, clase: "fijo", medio: "SSD" }],
  archivos: 1,
  bytes: 1,
  carpetas: 1,
  segundos: 1,
  fecha: 1_700_000_000,
};

describe("report buttons", () => {
  const base = (parte: Record<string, unknown> = {}) =>
    shell_falso({
      tecnico_leer: REGISTRO,
      equipo_info: { nombre: "PC-1", sistema: "Windows 11" },
      discos_fisicos: [{ numero: 0, modelo: "SSD", tamano: 1 }, { numero: 1, modelo: "", tamano: 2 }],
      salud_disco: ({ numero }: { numero: number }) => (numero === 0 ? { salud: { estado: "bien", veredicto: "Bien.", veredicto_en: "Fine." } } : Promise.reject(new Error("no"))),
      tecnico_resumen: null,
      guardar_informe: ({ nombre }: { nombre: string }) => `C:\\Users\\u\\Documents\\Quorvane\\${nombre}`,
      abrir_archivo: null,
      ...parte,
    });

  it.each([
    [{ ...REGISTRO, nombre: "  " }, false],
    [{ ...REGISTRO, nombre: "", portatil: "E:\\Quorvane-datos" }, true],
    [REGISTRO, true],
  ])("the customer button for %j is visible: %s", async (tecnico, visible) => {
    const s = base({ tecnico_leer: tecnico });
    render(<BotonInformeCliente />);
    await waitFor(() => expect(s.nombres()).toContain("tecnico_leer"));
    if (visible) expect(await screen.findByRole("button", { name: "Informe para el cliente" })).toBeInTheDocument();
    else expect(screen.queryByRole("button")).toBeNull();
  });

  it("builds, saves as .html and opens the customer report; a missing health record only empties its row", async () => {
    const s = base();
    render(<BotonInformeCliente resumen={RESUMEN} />);
    fireEvent.click(await screen.findByRole("button", { name: "Informe para el cliente" }));
    expect(await screen.findByRole("button", { name: "Abierto en el navegador" })).toBeInTheDocument();
    expect(s.nombres()).not.toContain("tecnico_resumen");
    expect(s.llamadas.find((l) => l.nombre === "discos_fisicos")?.args).toEqual({ refrescar: false });
    expect(s.llamadas.filter((l) => l.nombre === "salud_disco").map((l) => l.args.numero)).toEqual([0, 1]);
    const guardado = s.llamadas.find((l) => l.nombre === "guardar_informe")!.args;
    expect(guardado.nombre).toMatch(/^Quorvane - informe para el cliente \d\d-\d\d-\d\d \d{4}\.html$/);
    const d = new DOMParser().parseFromString(guardado.contenido, "text/html");
    expect(d.body.textContent).toContain("No se pudo leer la salud de este disco.");
    expect(d.body.textContent).toContain("Temporales");
    expect(s.llamadas.find((l) => l.nombre === "abrir_archivo")?.args.ruta).toBe(`C:\\Users\\u\\Documents\\Quorvane\\${guardado.nombre}`);
  });

  it.each([
    ["equipo_info", { equipo_info: () => Promise.reject(new Error("x")) }, false],
    ["abrir_archivo", { abrir_archivo: () => Promise.reject(new Error("x")) }, true],
  ])("a failed %s shows that it couldn't be built", async (_, parte, guarda) => {
    const s = base(parte);
    render(<BotonInformeCliente />);
    fireEvent.click(await screen.findByRole("button", { name: "Informe para el cliente" }));
    expect(await screen.findByRole("button", { name: "No se pudo armar" })).toBeInTheDocument();
    expect(s.nombres().includes("guardar_informe")).toBe(guarda);
  });

  it("the customer report asks tecnico_resumen when the screen gives no summary", async () => {
    const s = base({ tecnico_resumen: { fecha: 0, discos: null, hallazgos: [] } });
    render(<BotonInformeCliente />);
    fireEvent.click(await screen.findByRole("button", { name: "Informe para el cliente" }));
    await screen.findByRole("button", { name: "Abierto en el navegador" });
    const html = s.llamadas.find((l) => l.nombre === "guardar_informe")!.args.contenido as string;
    expect(html).toContain("El último análisis no encontró nada para liberar.");
  });

  it("Exportar a Excel saves a CSV and shows the outcome for 2.5 s; Informe PDF opens only an absolute path", async () => {
    let falla = false;
    const s = base({ guardar_informe: ({ nombre }: { nombre: string }) => (falla ? Promise.reject(new Error("x")) : nombre) });
    render(
      <>
        <BotonExportar tipo="carpetas" construir={() => "\uFEFFa;b"} />
        <BotonInformePdf resumen={RESUMEN} />
      </>,
    );
    vi.useFakeTimers();
    fireEvent.click(screen.getByRole("button", { name: "Exportar a Excel" }));
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(screen.getByRole("button", { name: "Guardado en Documentos" })).toHaveAttribute("title", "Guarda un archivo para Excel en Documentos\\Quorvane");
    expect(s.llamadas.find((l) => l.nombre === "guardar_informe")?.args.nombre).toMatch(/^Quorvane - carpetas .*\.csv$/);
    await act(async () => void (await vi.advanceTimersByTimeAsync(2500)));
    expect(screen.getByRole("button", { name: "Exportar a Excel" })).toBeInTheDocument();
    falla = true;
    fireEvent.click(screen.getByRole("button", { name: "Exportar a Excel" }));
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(screen.getByRole("button", { name: "No se pudo guardar" })).toBeInTheDocument();

    falla = false;
    fireEvent.click(screen.getByRole("button", { name: "Informe PDF" }));
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(screen.getByRole("button", { name: "Abierto en el navegador" })).toBeInTheDocument();
    expect(s.llamadas.filter((l) => l.nombre === "guardar_informe").pop()?.args.nombre).toMatch(/^Quorvane - informe .*\.html$/);
    expect(s.nombres()).not.toContain("abrir_archivo");
  });
});
