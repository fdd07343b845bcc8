import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { poner_shell } from "../../cliente/puente";
import { shell_falso } from "../../prueba-shell";
import { ContextoMarco, type Marco } from "../../marco/contexto";
import { VistaPrevia } from "./VistaPrevia";
import { QueEsCarpeta } from "./QueEs";
import { IgnorarCarpeta } from "./Ignorar";
import { BotonesAtajo, clave_config } from "./Atajos";
import { AvisoAnalisis } from "./AvisoAnalisis";
import type { Resumen } from "../../cliente/tipos";

afterEach(() => poner_shell(null));

// Opens the dialog from a button, so focus has somewhere to go back to.
function ConBoton({ hacer }: { hacer: (cerrar: () => void) => React.ReactNode }) {
  const [abierto, setAbierto] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setAbierto(true)}>
        abrir
      </button>
      {abierto && hacer(() => setAbierto(false))}
    </>
  );
}
const abrir_con = (hacer: (cerrar: () => void) => React.ReactNode) => {
  render(<ConBoton hacer={hacer} />);
  const b = screen.getByRole("button", { name: "abrir" });
  b.focus();
  fireEvent.click(b);
  return b;
};

describe("preview panel", () => {
  it.each([
    [{ tipo: "texto", datos: "hola\nmundo" }, "hola mundo"],
    [{ tipo: "nube", datos: "" }, "Está sólo en la nube: para no descargarlo, no se abre aquí."],
    [{ tipo: "ninguna", datos: "" }, "No hay vista previa para este tipo de archivo. Puedes abrirlo con su programa."],
    [{ tipo: "imagen", datos: "javascript:alert(1)" }, "No hay vista previa"],
  ])("answer %o shows %s", async (respuesta, texto) => {
    shell_falso({ vista_previa: respuesta });
    abrir_con((c) => <VistaPrevia ruta="C:\Docs\nota.txt" cerrar={c} />);
    const d = screen.getByRole("dialog", { name: "Vista previa" });
    expect(d).toHaveTextContent("nota.txt");
    expect(d).toHaveTextContent("C:\\Docs");
    await waitFor(() => expect(d.textContent!.replace(/\s+/g, " ")).toContain(texto));
  });

  it("shows a picture, and a refusal of Abrir con su programa in its body", async () => {
    shell_falso({ vista_previa: { tipo: "imagen", datos: "data:image/png;base64,AAAA" }, abrir_archivo: () => Promise.reject(new Error("Error: Por seguridad, no.")) });
    abrir_con((c) => <VistaPrevia ruta="C:\f.png" cerrar={c} />);
    expect(await screen.findByRole("img", { name: "f.png" })).toHaveAttribute("src", "data:image/png;base64,AAAA");
    fireEvent.click(screen.getByRole("button", { name: "Abrir con su programa" }));
    expect(await screen.findByText("Por seguridad, no.")).toBeInTheDocument();
    expect(screen.getByRole("dialog")).toBeInTheDocument();
  });

  it("closes on Escape, drops the late answer and gives the focus back", async () => {
    let soltar: (v: unknown) => void = () => {};
    shell_falso({ vista_previa: () => new Promise((r) => (soltar = r)) });
    const b = abrir_con((c) => <VistaPrevia ruta="C:\a.txt" cerrar={c} />);
    expect(screen.getByText("Cargando…")).toBeInTheDocument();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    await act(async () => soltar({ tipo: "texto", datos: "tarde" }));
    expect(screen.queryByText("tarde")).toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(b));
  });

  it("closes on a click outside it", async () => {
    shell_falso({ vista_previa: { tipo: "ninguna", datos: "" } });
    abrir_con((c) => <VistaPrevia ruta="C:\a.bin" cerrar={c} />);
    fireEvent.mouseDown(document.querySelector(".fondo-modal")!);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("what is this folder", () => {
  it.each([
    [{ conocida: true, que_es: "Ajustes de VS Code", se_puede_borrar: "con_cuidado", explicacion: "Por proyecto.", de_regla: true }, ["Ajustes de VS Code", "Se puede borrar con cuidado", "Por proyecto.", "Si aparece en Sugerencias"]],
    [{ conocida: false, duenio: "Tool", duenio_ruta: "C:\\Program Files\\Tool" }, ['la carpeta de un programa llamado "Tool"', "C:\\Program Files\\Tool"]],
    [{ conocida: false, duenio: "Sub", duenio_ruta: "C:\\x\\Sub", pariente: "Programs", pariente_que_es: "Programas del usuario" }, ['parece ser de un programa llamado "Sub"', 'Está dentro de "Programs": Programas del usuario.']],
    [{ conocida: false, duenio: null, pariente: null }, ["No se puede saber qué programa la creó."]],
  ])("answer %o", async (respuesta, textos) => {
    shell_falso({ que_es_carpeta: respuesta });
    abrir_con((c) => <QueEsCarpeta nombre="tool" ruta="C:\Program Files\Tool" cerrar={c} />);
    const d = screen.getByRole("dialog", { name: '¿Qué es "tool"?' });
    expect(d).toHaveTextContent("Buscando…");
    for (const x of textos) expect((await within(d).findAllByText((_, el) => !!el && el.tagName === "P" && el.textContent!.includes(x))).length).toBeGreaterThan(0);
    expect(d).toHaveTextContent("Quorvane la reconoce sólo por su nombre: no manda nada a internet.");
    expect(within(d).getByRole("button", { name: "Cerrar" })).toHaveFocus();
  });

  it("shows a failure without its leading Error:", async () => {
    shell_falso({ que_es_carpeta: () => Promise.reject(new Error("Error:   carpetas-conocidas.json inválido")) });
    abrir_con((c) => <QueEsCarpeta nombre="x" ruta={null} cerrar={c} />);
    expect(await screen.findByText("carpetas-conocidas.json inválido")).toBeInTheDocument();
  });
});

describe("ignore dialog", () => {
  it("ignores Escape while working, returns to the question on failure, says done on success", async () => {
    let responder: (ok: boolean) => void = () => {};
    const s = shell_falso({
      ignorar_carpeta: () => new Promise((ok, mal) => (responder = (si) => (si ? ok({ ignorar: [], limpiar_semanal: [] }) : mal(new Error("Error: Esa carpeta no existe."))))),
    });
    const cerrar = vi.fn();
    render(<IgnorarCarpeta nombre="cache" ruta="C:\cache" cerrar={cerrar} />);
    expect(screen.getByRole("button", { name: "Cancelar" })).toHaveFocus();
    fireEvent.click(screen.getByRole("button", { name: "Ignorar siempre" }));
    expect(screen.getByRole("button", { name: "Cancelar" })).toBeDisabled();
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.mouseDown(document.querySelector(".fondo-modal")!);
    expect(cerrar).not.toHaveBeenCalled();
    await act(async () => responder(false));
    expect(screen.getByRole("alert")).toHaveTextContent("Esa carpeta no existe.");
    fireEvent.click(screen.getByRole("button", { name: "Ignorar siempre" }));
    await act(async () => responder(true));
    expect(screen.getByRole("status")).toHaveTextContent("Listo: desde el próximo análisis");
    expect(s.llamadas.filter((l) => l.nombre === "ignorar_carpeta").map((l) => l.args)).toEqual([
      { ruta: "C:\\cache", ignorar: true },
      { ruta: "C:\\cache", ignorar: true },
    ]);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(cerrar).toHaveBeenCalledTimes(1);
  });
});

describe("shortcut buttons and the saved-analysis notice", () => {
  it.each([
    ["papelera", ["papelera", "almacenamiento"]],
    ["componentes", ["windows_update", "liberador"]],
    ["descargas_incompletas", ["descargas"]],
    ["nube_libera", ["onedrive", "almacenamiento"]],
    ["regla_sin_atajos", []],
  ])("%s offers %o", async (regla, claves) => {
    const s = shell_falso({ configuracion: null });
    render(<BotonesAtajo regla={regla} />);
    for (const b of screen.queryAllByRole("button")) fireEvent.click(b);
    await waitFor(() => expect(s.llamadas.filter((l) => l.nombre === "configuracion").map((l) => l.args.que)).toEqual(claves));
  });

  it("a config finding opens System Protection for restauracion and the cleanup page otherwise", () => {
    expect(clave_config("restauracion")).toBe("proteccion");
    expect(clave_config("temp_usuario")).toBe("limpieza");
  });

  const r = (raices: string[], extra: Partial<Resumen> = {}) =>
    ({ hallazgos: [], raices: raices.map((ruta, id) => ({ ruta, id, tam: 1, archivos: 1 })), discos: [], archivos: 0, bytes: 0, carpetas: 0, segundos: 0, ...extra }) as Resumen;
  const m = { request_analysis: vi.fn() } as unknown as Marco;
  it.each([
    ["same places, same order", ["C:\\", "D:\\"], false],
    ["same places, other order", ["D:\\", "C:\\"], true],
    ["no previous analysis", null, false],
  ])("%s: offers the switch %s", (_, anteriores, sale) => {
    render(
      <ContextoMarco.Provider value={m}>
        <AvisoAnalisis resultado={r(["C:\\", "D:\\"])} anteriores={anteriores} volver={() => {}} />
      </ContextoMarco.Provider>,
    );
    expect(!!screen.queryByRole("button", { name: /^Volver al análisis de/ })).toBe(sale);
  });

  it("a saved summary says so and analyses its places again", () => {
    render(
      <ContextoMarco.Provider value={m}>
        <AvisoAnalisis resultado={r(["C:\\"], { guardado: true, fecha: 1_700_000_000 })} anteriores={["E:\\"]} volver={() => {}} />
      </ContextoMarco.Provider>,
    );
    expect(screen.getByRole("note")).toHaveTextContent("Es el análisis del 14/11/23, guardado");
    expect(screen.getByRole("button", { name: "Volver al análisis de E:\\" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Volver a analizar" }));
    expect(m.request_analysis).toHaveBeenCalledWith(["C:\\"]);
  });
});
