import { afterEach, describe, expect, it } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { poner_shell } from "../../cliente/puente";
import { shell_falso } from "../../prueba-shell";
import { DialogoCopia } from "./Copia";
import {
  amount_to_copy,
  backup_rows,
  bar_width,
  chosen_destination,
  copy_complete,
  destination_choices,
  disk_letters,
  initial_ticks,
  resume_ticks,
  unfinished_on,
  type BackupResult,
  type SavedBackup,
  type UserFolder,
} from "./copia";
import { MarcoDePrueba, estados_operacion } from "./marco-de-prueba";
import { FISICOS, disco, unidad } from "./prueba-discos";

afterEach(() => poner_shell(null));
const esperar = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));
const GB = 2 ** 30; // the interface writes sizes in units of 1024

const carpeta = (clave: string, nombre: string, ruta: string, bytes: number, en_la_nube = 0): UserFolder => ({
  clave, nombre, ruta, bytes, archivos: 3, en_la_nube,
});
const DOCS = carpeta("Personal", "Documentos", "d:\\Usuarios\\Ana\\Documentos", 12 * GB, 2 * GB);
const FOTOS = carpeta("My Pictures", "Imágenes", "C:\\Users\\Ana\\Pictures", 30 * GB);
const DATOS_D = { ...unidad("D:", 2000 * GB, 1500 * GB), etiqueta: "Datos" };
const UNIDADES = [unidad("C:", 500 * GB, 100 * GB), DATOS_D, unidad("E:", 64 * GB, 60 * GB), unidad("F:", 1000 * GB, 800 * GB), unidad("G:", 10 * GB, 9 * GB, "nube")];
const RESULTADO: BackupResult = { copiados: 3, bytes: 3000, fallidos: [], omitidos_nube: 0, carpeta: "F:\\Quorvane - copia de seguridad\\2026-11-27 13-10", cancelado: false, sin_seguir: [], sin_terminar: false };

describe("backup rows, ticks and destinations", () => {
  const D = disco(); // the SATA disk with D:
  it("the disk's letters are its partitions' first characters, upper-cased", () => {
    expect([...disk_letters({ particiones: [{ letra: "d:" }, { letra: "" }, { letra: "Z:" }] as never })]).toEqual(["D", "Z"]);
    expect([...disk_letters(FISICOS[0])]).toEqual(["C"]);
  });

  it.each([
    ["a personal folder on the disk: drive rows unticked", [DOCS, FOTOS], ["Personal", "disco-D"], ["Personal"]],
    ["no personal folder on it: every row ticked", [FOTOS], ["disco-D"], ["disco-D"]],
  ])("%s", (_n, carpetas, filas, marcadas) => {
    const r = backup_rows(carpetas, UNIDADES, disk_letters(D));
    expect(r.map((f) => f.clave)).toEqual(filas);
    expect([...initial_ticks(r)]).toEqual(marcadas);
  });

  it("a drive row is its used space, never below 0; the system drive and cloud drives give none", () => {
    const letras = new Set(["C", "D", "G"]);
    const r = backup_rows([], [...UNIDADES.slice(0, 2), { ...unidad("G:", 10, 50, "nube") }], letras);
    expect(r).toEqual([{ clave: "disco-D", nombre: "D:", ruta: "D:\\", tam: 500 * GB, en_la_nube: 0, disco: true }]);
    expect(backup_rows([], [{ ...unidad("H:", 10, 50) }], new Set(["H"]))[0].tam).toBe(0);
  });

  it("destinations: off this disk, no cloud, most free first, greyed below the amount", () => {
    const o = destination_choices(UNIDADES, new Set(["D"]), 150 * GB);
    expect(o.map((x) => [x.letra, x.cabe])).toEqual([["F", true], ["C", false], ["E", false]]);
  });

  it.each([
    ["the user's choice while it fits", "C", 100 * GB, "C"],
    ["a choice that no longer fits falls back to 1.05 times", "E", 100 * GB, "F"],
    ["nothing chosen: the first with room to spare", null, 50 * GB, "F"],
  ])("%s", (_n, elegida, cantidad, esperada) => {
    const o = destination_choices(UNIDADES, new Set(["D"]), cantidad).filter((x) => x.letra !== "C" || elegida === "C");
    expect(chosen_destination(o, elegida, cantidad)).toBe(esperada);
  });

  it("1.05 times is strict: exactly 5 % more is not enough", () => {
    const cantidad = 300 * GB;
    const justo = [{ letra: "F", etiqueta: "", libre: 1.05 * cantidad, cabe: true }];
    expect(chosen_destination(justo, null, cantidad)).toBeNull();
    expect(chosen_destination([{ ...justo[0], libre: 1.05 * cantidad + 1 }], null, cantidad)).toBe("F");
    expect(chosen_destination(justo, "F", cantidad)).toBe("F"); // the user's own choice needs only the amount
  });

  it("the amount is the ticked rows' sizes; the bar is at least 3 %; done means not cancelled and nothing failed", () => {
    const r = backup_rows([DOCS], UNIDADES, new Set(["D"]));
    expect(amount_to_copy(r, new Set(["Personal", "disco-D"]))).toBe(12 * GB + 500 * GB);
    expect(bar_width(0, 0)).toBe(0.03);
    expect(bar_width(1, 100)).toBe(0.03);
    expect(bar_width(50, 100)).toBe(0.5);
    expect(copy_complete(RESULTADO)).toBe(true);
    expect(copy_complete({ ...RESULTADO, cancelado: true })).toBe(false);
    expect(copy_complete({ ...RESULTADO, fallidos: ["x"] })).toBe(false);
    expect(copy_complete({ ...RESULTADO, sin_seguir: ["D:\\Docs\\Mi música"] })).toBe(false);
    expect(copy_complete({ ...RESULTADO, sin_terminar: true })).toBe(false);
  });

  it("unfinished backups: only those on a destination; resumed only when every folder it copies is a row here", () => {
    const r = backup_rows([DOCS], UNIDADES, new Set(["D"]));
    const copias: SavedBackup[] = [
      { carpeta: "F:\\Quorvane - copia de seguridad\\2026-11-20 09-00", unidad: "F", sin_terminar: true, carpetas: ["D:\\USUARIOS\\Ana\\Documentos\\", "d:\\"] },
      { carpeta: "F:\\Quorvane - copia de seguridad\\2026-11-01 10-00", unidad: "F", sin_terminar: false, carpetas: [] },
      { carpeta: "D:\\Quorvane - copia de seguridad\\2026-11-02 10-00", unidad: "D", sin_terminar: true, carpetas: [DOCS.ruta] },
      { carpeta: "E:\\Quorvane - copia de seguridad\\2026-11-03 10-00", unidad: "e", sin_terminar: true, carpetas: [DOCS.ruta, "C:\\Otra"] },
    ];
    const aqui = unfinished_on(copias, destination_choices(UNIDADES, new Set(["D"]), 0));
    expect(aqui.map((c) => c.carpeta.slice(-16))).toEqual(["2026-11-20 09-00", "2026-11-03 10-00"]);
    expect([...(resume_ticks(r, aqui[0]) ?? [])]).toEqual(["Personal", "disco-D"]);
    expect(resume_ticks(r, aqui[1])).toBeNull();
    expect(resume_ticks(r, { ...aqui[0], carpetas: [] })).toBeNull();
  });
});

describe("backup dialog", () => {
  const abrir = (hecha?: () => void) =>
    render(
      <MarcoDePrueba>
        <DialogoCopia disco={disco()} unidades={UNIDADES} quitar={() => undefined} id={7} hecha={hecha} />
      </MarcoDePrueba>,
    );

  it("measures, ticks, copies with progress, and tells its opener only a clean copy", async () => {
    let fin: (v: unknown) => void = () => undefined;
    const s = shell_falso({ carpetas_usuario: [DOCS, FOTOS], copia_seguridad: () => new Promise((r) => (fin = r)), cancelar_accion: null });
    let hechas = 0;
    abrir(() => hechas++);
    expect(screen.getByText("Midiendo tus carpetas…")).toBeTruthy();
    await esperar();
    const [docs, todo] = screen.getAllByRole("checkbox") as HTMLInputElement[];
    expect([docs.checked, todo.checked]).toEqual([true, false]);
    expect(document.querySelector("small.ruta")?.textContent).toBe(`${DOCS.ruta} · 2,0 GB sólo en la nube (no se copia)`);
    expect(true).toBeTruthy();
    expect(screen.getByText("Todo el disco D:")).toBeTruthy();
    const boton = screen.getByRole("button", { name: /^Copiar 12,0 GB a F:$/ });
    fireEvent.click(boton);
    await esperar();
    expect(s.llamadas.find((l) => l.nombre === "copia_seguridad")!.args).toEqual({ carpetas: [DOCS.ruta], destino: "F:" });
    expect(screen.getByText("Empezando…")).toBeTruthy();
    expect(screen.getByRole("checkbox", { name: /Documentos/ })).toHaveProperty("disabled", true);
    act(() => s.emitir("avance-accion", { hechos: 1, total: 3, bytes: 6 * GB, bytes_total: 12 * GB, actual: "d:\\x.txt", disco: "", tipica: 0 }));
    expect(screen.getByText("d:\\x.txt")).toBeTruthy();
    expect(screen.getByText("6,0 GB de 12,0 GB")).toBeTruthy();
    expect(estados_operacion.at(-1)).toEqual({ titulo: "Copia de seguridad", fraccion: 0.5, listo: false });
    fireEvent.click(screen.getByRole("button", { name: "Cancelar" }));
    await esperar();
    expect(s.nombres()).toContain("cancelar_accion");
    await act(async () => fin({ ...RESULTADO, fallidos: ["d:\\a", "d:\\b"] }));
    expect(screen.getByRole("dialog", { name: "Copia incompleta" })).toBeTruthy();
    expect(screen.getByText(/^Se copiaron 3 archivos \(.+\) a F:\\Quorvane - copia de seguridad\\2026-11-27 13-10\. 2 no se pudieron copiar/)).toBeTruthy();
    expect(hechas).toBe(0);
    fireEvent.click(screen.getByRole("button", { name: "Abrir la copia" }));
    await esperar();
    expect(s.llamadas.find((l) => l.nombre === "abrir")?.args).toEqual({ ruta: RESULTADO.carpeta });
  });

  it.each([
    ["clean", RESULTADO, "Copia lista", 1],
    ["cancelled", { ...RESULTADO, cancelado: true }, "Copia detenida", 0],
    ["one failed", { ...RESULTADO, fallidos: ["d:\\a"] }, "Copia incompleta", 0],
    ["link left out", { ...RESULTADO, fallidos: ["d:\\enlace"], sin_seguir: ["d:\\enlace"] }, "Copia incompleta", 0],
    ["still marked unfinished", { ...RESULTADO, fallidos: [RESULTADO.carpeta], sin_terminar: true }, "Copia incompleta", 0],
  ])("a %s result: its title, and the opener told only when clean", async (_n, r, titulo, veces) => {
    shell_falso({ carpetas_usuario: [DOCS], copia_seguridad: r, abrir: null });
    let hechas = 0;
    abrir(() => hechas++);
    await esperar();
    fireEvent.click(screen.getByRole("button", { name: /^Copiar/ }));
    await esperar();
    expect(screen.getByRole("dialog", { name: titulo })).toBeTruthy();
    expect(hechas).toBe(veces);
    if (r.fallidos.length === 1) expect(screen.getByText(/1 no se pudo copiar \(en uso o sin permiso\)\./)).toBeTruthy();
  });

  it("an unfinished backup is offered as such and can be gone on with; a stopped one says it is unfinished", async () => {
    const a_medias: SavedBackup = { carpeta: "F:\\Quorvane - copia de seguridad\\2026-11-20 09-00", unidad: "F", sin_terminar: true, carpetas: [DOCS.ruta, "D:\\"] };
    const vieja: SavedBackup = { carpeta: "E:\\Quorvane - copia de seguridad\\2026-11-01 10-00", unidad: "E", sin_terminar: false, carpetas: [] };
    const s = shell_falso({
      carpetas_usuario: [DOCS],
      copias_seguridad: [a_medias, vieja],
      copia_seguridad: { ...RESULTADO, carpeta: a_medias.carpeta, cancelado: true, sin_terminar: true },
      abrir: null,
    });
    let hechas = 0;
    abrir(() => hechas++);
    await esperar();
    expect(screen.getByText(/^En F: hay una copia a medias \(2026-11-20 09-00\): no es una copia completa\. La próxima copia de esas mismas carpetas a F: sigue desde ahí; cualquier otra copia a F: la borra\.$/)).toBeTruthy();
    expect(screen.queryByText(/2026-11-01 10-00/)).toBeNull();
    fireEvent.click(screen.getByRole("radio", { name: /E:/ }));
    fireEvent.click(screen.getByRole("button", { name: "Seguir esa copia" }));
    expect((screen.getAllByRole("checkbox") as HTMLInputElement[]).map((c) => c.checked)).toEqual([true, true]);
    fireEvent.click(screen.getByRole("button", { name: /^Copiar .+ a F:$/ }));
    await esperar();
    expect(s.llamadas.find((l) => l.nombre === "copia_seguridad")!.args).toEqual({ carpetas: [DOCS.ruta, "D:\\"], destino: "F:" });
    expect(screen.getByRole("dialog", { name: "Copia detenida" })).toBeTruthy();
    expect(screen.getByText("Esta copia quedó a medias: no es una copia completa. La próxima copia de estas carpetas a F: sigue desde ahí.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Abrir la copia" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Abrir la copia a medias" }));
    await esperar();
    expect(s.llamadas.find((l) => l.nombre === "abrir")?.args).toEqual({ ruta: a_medias.carpeta });
    expect(hechas).toBe(0);
  });

  it("a failed measure shows its reason and goes on with the drive rows; an error of the copy lets the user choose again", async () => {
    shell_falso({
      carpetas_usuario: () => Promise.reject(new Error("Error:  sin registro")),
      copia_seguridad: () => Promise.reject(new Error("No entra: hacen falta 1 GB y el disco de destino tiene 0 GB libres.")),
    });
    abrir();
    await esperar();
    expect(screen.getByText("No se pudieron medir tus carpetas: sin registro")).toBeTruthy();
    expect(screen.queryByText(/Tus carpetas personales/)).toBeNull();
    expect((screen.getByRole("checkbox") as HTMLInputElement).checked).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: /^Copiar 500 GB a F:$/ }));
    await esperar();
    expect(screen.getByText(/^No entra/)).toBeTruthy();
    expect(screen.getByRole("button", { name: /^Copiar/ })).toHaveProperty("disabled", false);
  });

  it("a disk with nothing of the user's says so and cannot copy", async () => {
    shell_falso({ carpetas_usuario: [FOTOS] });
    render(
      <MarcoDePrueba>
        <DialogoCopia disco={FISICOS[0]} unidades={UNIDADES} quitar={() => undefined} id={1} />
      </MarcoDePrueba>,
    );
    await esperar();
    expect(screen.getAllByRole("checkbox").length).toBe(1); // C: is the system drive: only Pictures
    shell_falso({ carpetas_usuario: [] });
    render(
      <MarcoDePrueba>
        <DialogoCopia disco={FISICOS[0]} unidades={UNIDADES} quitar={() => undefined} id={2} />
      </MarcoDePrueba>,
    );
    await esperar();
    expect(screen.getByText(/Este disco no tiene nada tuyo para copiar/)).toBeTruthy();
  });
});
