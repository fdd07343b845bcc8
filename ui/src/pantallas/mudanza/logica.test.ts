import { describe, expect, it } from "vitest";
import type { Disco } from "../../cliente/tipos";
import type { DiskHealthResult, PhysicalDisk } from "../../cliente/tipos_salud";
import type { MovableFolder, NewDiskMoveResult, NewDiskMoveStep } from "../../cliente/tipos_mudanza";
import {
  MAX_MUESTRAS,
  a_enviar,
  add_sample,
  add_to_window,
  cloning_tool,
  destination_choices,
  disk_card_reason,
  disk_choices,
  estado_inicial,
  estado_para_el_marco,
  error_text,
  falta,
  fila_paso,
  fits,
  folders_to_continue,
  fraction,
  nota_nube,
  opciones_que_faltan,
  reducir,
  speed,
  titulo_avance,
  type Accion,
  type Estado,
} from "./logica";

const GB = 1024 ** 3;
const unidad = (letra: string, o: Partial<Disco> = {}): Disco => ({
  letra,
  raiz: `${letra}\\`,
  etiqueta: "",
  sistema_archivos: "NTFS",
  total: 1000 * GB,
  libre: 500 * GB,
  es_sistema: false,
  clase: "fijo",
  medio: "SSD",
  ...o,
});
const fisico = (numero: number, letras: string[], o: Partial<PhysicalDisk> = {}) =>
  ({ numero, modelo: `Modelo ${numero}`, tamano: 1000 * GB, es_sistema: false, particiones: letras.map((letra, i) => ({ numero: i, letra })), ...o }) as unknown as PhysicalDisk;
const carpeta = (ruta: string, o: Partial<MovableFolder> = {}): MovableFolder => ({
  ruta,
  nombre: ruta.split("\\").pop()!,
  tipo: "carpeta",
  bytes: GB,
  archivos: 10,
  en_la_nube: 0,
  solo_copiar: false,
  ...o,
});
const paso = (ruta: string, estado: string, o: Partial<NewDiskMoveStep> = {}): NewDiskMoveStep => ({
  ruta,
  nombre: ruta.split("\\").pop()!,
  destino: `E:\\Quorvane - mudanza\\D - ${ruta.split("\\").pop()}`,
  estado,
  archivos: 1,
  bytes: 100,
  en_la_nube: 0,
  fallidos: [],
  cuantos_fallidos: 0,
  sin_borrar: 0,
  acceso: "",
  mensaje: "",
  ...o,
});
const resultado = (pasos: NewDiskMoveStep[], o: Partial<NewDiskMoveResult> = {}): NewDiskMoveResult => ({
  modo: "mover",
  carpeta: "E:\\Quorvane - mudanza",
  pasos,
  cancelado: false,
  pausado: false,
  accion: null,
  ...o,
});
const correr = (e: Estado, acciones: Accion[]) => acciones.reduce(reducir, e);

// A dialog at step 2 with the options for disk 1 answered.
function con_opciones(carpetas: MovableFolder[], fallando = false): Estado {
  return correr(estado_inicial(1, fallando, [unidad("C:"), unidad("D:"), unidad("E:")]), [
    { tipo: "destino", letra: "E:" },
    { tipo: "paso", paso: 2 },
    { tipo: "opciones_pedidas", numero: 1 },
    { tipo: "opciones", numero: 1, valor: { carpetas, es_sistema: false, unidades: ["D:"] } },
  ]);
}

describe("disk and destination choices", () => {
  const unidades = [unidad("C:", { es_sistema: true, libre: 50 * GB }), unidad("D:", { libre: 10 * GB }), unidad("E:", { libre: 900 * GB, clase: "extraible" }), unidad("F:", { clase: "red" }), unidad("G:", { libre: 300 * GB })];

  it("one choice per physical disk with a local drive, the drives matched by first letter; the rest are destinations by free space", () => {
    const fisicos = [fisico(0, ["C:"], { es_sistema: true }), fisico(1, ["d", "G:\\"], { modelo: "" }), fisico(2, [""]), fisico(3, ["E:"])];
    const c = disk_choices(fisicos, unidades);
    expect(c.map((x) => [x.numero, x.nombre, x.unidades.map((u) => u.letra), x.es_sistema])).toEqual([
      [0, "Modelo 0", ["C:"], true],
      [1, "Disco 1", ["D:", "G:"], false],
      [3, "Modelo 3", ["E:"], false],
    ]);
    expect(destination_choices(c, 1, unidades).map((u) => u.letra)).toEqual(["E:", "C:"]);
    expect(destination_choices(c, 0, unidades).map((u) => u.letra)).toEqual(["E:", "G:", "D:"]);
    expect(destination_choices(c, null, unidades)).toEqual([]);
  });

  it("without physical disks every local drive is a choice, numbered by its place; a single drive leaves no destination", () => {
    const c = disk_choices([], unidades);
    expect(c.map((x) => [x.numero, x.nombre, x.tamano, x.es_sistema])).toEqual([
      [0, "Disco C:", 1000 * GB, true],
      [1, "Disco D:", 1000 * GB, false],
      [2, "Disco E:", 1000 * GB, false],
      [3, "Disco G:", 1000 * GB, false],
    ]);
    const sola = [unidad("C:", { etiqueta: "Sistema" })];
    const una = disk_choices([], sola);
    expect(una[0].nombre).toBe("Sistema (C:)");
    expect(destination_choices(una, 0, sola)).toEqual([]);
  });
});

describe("what fits", () => {
  it.each([
    [102, 100, false],
    [103, 100, true],
    [0.25, 0, false],
    [0.26, 0, true],
  ])("%s GB free for %s GB chosen: %s", (libre, elegido, entra) => {
    expect(fits(libre * GB, elegido * GB)).toBe(entra);
  });
});

describe("the card on a disk's detail", () => {
  const salud = (estado: string, errores = 0) => ({ salud: { estado }, errores: Array(errores).fill({}) }) as unknown as DiskHealthResult;
  const d = fisico(1, ["D:"]);
  it.each<[string, Disco[], DiskHealthResult | string | undefined, string | null]>([
    ["nearly full", [unidad("D:", { libre: 9 * GB, total: 100 * GB }), unidad("E:")], salud("bien"), "lleno"],
    ["exactly 10 % free", [unidad("D:", { libre: 10 * GB, total: 100 * GB }), unidad("E:")], salud("bien"), null],
    ["failing", [unidad("D:"), unidad("E:")], salud("falla"), "falla"],
    ["needs attention", [unidad("D:"), unidad("E:")], salud("atencion"), "falla"],
    ["events in the log", [unidad("D:"), unidad("E:")], salud("bien", 2), "falla"],
    ["health not read", [unidad("D:", { libre: 0 }), unidad("E:")], "sin permiso", "lleno"],
    ["no other local drive", [unidad("D:", { libre: 0 }), unidad("E:", { clase: "red" })], salud("falla"), null],
    ["no size known", [unidad("D:", { libre: 0, total: 0 }), unidad("E:")], undefined, null],
  ])("%s", (_, unidades, r, esperado) => {
    expect(disk_card_reason(d, r, unidades)).toBe(esperado);
  });
});

describe("the maker's cloning tool", () => {
  it.each([
    ["Samsung SSD 980 1TB", "Samsung Data Migration"],
    [" mz-v8v1t0 ", "Samsung Data Migration"],
    ["WDS100T3X0C", "Acronis True Image for Western Digital"],
    ["SanDisk SSD PLUS", "Acronis True Image for Western Digital"],
    ["CT1000MX500SSD1", "Acronis True Image for Crucial"],
    ["CTX", null],
    ["KINGSTON SA2000M8", "Acronis True Image for Kingston"],
    ["SNV2S1000G", "Acronis True Image for Kingston"],
    ["ST2000DM008-2FR102", null],
    ["", null],
  ])("%s", (modelo, nombre) => {
    const h = cloning_tool(modelo);
    expect(h?.nombre ?? null).toBe(nombre);
    if (h) expect(h.direccion.startsWith("https://")).toBe(true);
  });
});

describe("the options", () => {
  it("0-byte folders start unticked; only the answer for the disk still chosen is taken", () => {
    const e = con_opciones([carpeta("D:\\Fotos"), carpeta("D:\\Vacía", { bytes: 0 })]);
    expect(a_enviar(e).enviar.map((c) => c.ruta)).toEqual(["D:\\Fotos"]);

    // Disk 2 chosen while disk 1's answer is on its way: that answer is dropped.
    let f = correr(estado_inicial(1, false, []), [{ tipo: "paso", paso: 2 }]);
    expect(opciones_que_faltan(f)).toBe(1);
    f = correr(f, [{ tipo: "opciones_pedidas", numero: 1 }, { tipo: "paso", paso: 1 }, { tipo: "origen", numero: 2 }, { tipo: "paso", paso: 2 }]);
    expect(opciones_que_faltan(f)).toBe(2);
    f = correr(f, [{ tipo: "opciones_pedidas", numero: 2 }, { tipo: "opciones", numero: 1, valor: { carpetas: [carpeta("D:\\Fotos")], es_sistema: false, unidades: [] } }]);
    expect(f.opciones).toEqual({ numero: 2, valor: null, error: null });
    f = reducir(f, { tipo: "opciones_fallo", numero: 2, error: "sin acceso" });
    expect(f.opciones?.error).toBe("sin acceso");
    expect(opciones_que_faltan(f)).toBe(null);
  });

  it("in move mode a OneDrive Documents is set apart, left out of the size and named in the cloud note; copy mode sends it", () => {
    const docs = carpeta("C:\\Users\\Ana\\OneDrive\\Documentos", { nombre: "Documentos", tipo: "usuario", solo_copiar: true, bytes: 5 * GB });
    const e = con_opciones([docs, carpeta("D:\\Fotos", { bytes: 2 * GB })]);
    expect(e.modo).toBe("mover");
    const m = a_enviar(e);
    expect([m.enviar.map((c) => c.nombre), m.nube.map((c) => c.nombre), m.bytes]).toEqual([["Fotos"], ["Documentos"], 2 * GB]);
    expect(nota_nube(m.nube)).toBe('1 carpeta está en la nube y no se mueve (se borraría también de la nube): para ésa usa "Copiar". Documentos');
    const c = a_enviar(reducir(e, { tipo: "modo", modo: "copiar" }));
    expect([c.enviar.length, c.nube.length, c.bytes]).toEqual([2, 0, 7 * GB]);
  });

  it("opened with the failing mark the mode starts at copiar", () => {
    expect(estado_inicial(1, true, null).modo).toBe("copiar");
    expect(estado_inicial(null, false, null).modo).toBe("mover");
  });
});

describe("a run", () => {
  const empezado = (ahora = 1000) => reducir(con_opciones([carpeta("D:\\A"), carpeta("D:\\B"), carpeta("D:\\C")]), { tipo: "empezar", carpetas: ["D:\\A", "D:\\B", "D:\\C"], tam: 3000, ahora });
  const avance = (bytes: number, hechos: number, ahora: number): Accion => ({ tipo: "avance", carga: { hechos, total: 10, bytes, bytes_total: 1000, actual: "x", tipica: 0, disco: "E:" }, ahora });
  const copiando: Accion = { tipo: "detalle", carga: { origen: "D:\\A", destino: "E:\\Q\\D - A", fase: "copiando", bytes_retomados: 0, archivos_retomados: 0 } };

  it("nothing starts without a destination or folders", () => {
    const e = con_opciones([carpeta("D:\\A")]);
    expect(reducir(e, { tipo: "empezar", carpetas: [], tam: 0, ahora: 0 })).toBe(e);
    const sin = { ...e, destino: null };
    expect(reducir(sin, { tipo: "empezar", carpetas: ["D:\\A"], tam: 1, ahora: 0 })).toBe(sin);
  });

  it("bytes done add the folders before; samples only while copying; files before add up per folder", () => {
    let e = empezado();
    e = correr(e, [avance(100, 1, 1100)]);
    expect(e.muestras).toEqual([]);
    e = correr(e, [copiando, avance(500, 5, 2000), { tipo: "carpeta", carga: { n: 1, total: 3, nombre: "B", bytes_antes: 1000 } }, avance(200, 2, 3000)]);
    expect(e.muestras).toEqual([
      { ms: 2000, bytes: 500, hechos: 5 },
      { ms: 3000, bytes: 1200, hechos: 7 },
    ]);
    expect(fraction(1200, e.tam_corrida)).toBeCloseTo(0.4);
    expect(estado_para_el_marco(e)).toEqual({ titulo: "Pasando B al disco nuevo", fraccion: 0.4, falta: undefined, listo: false });
    expect(titulo_avance(e)).toBe("Carpeta 2 de 3: B");
  });

  it("the fraction's divisor is at least 1 and it never passes 1", () => {
    expect([fraction(0, 0), fraction(5, 0), fraction(50, 100), fraction(200, 100)]).toEqual([0, 1, 0.5, 1]);
  });

  it("speed needs two samples a second apart; the window keeps 60 s but never fewer than two", () => {
    expect(speed([])).toBe(0);
    expect(speed([{ ms: 0, bytes: 0 }])).toBe(0);
    expect(speed([{ ms: 0, bytes: 0 }, { ms: 900, bytes: 900 }])).toBe(0);
    expect(speed([{ ms: 0, bytes: 0 }, { ms: 2000, bytes: 1000 }])).toBe(500);
    expect(speed([{ ms: 0, bytes: 1000 }, { ms: 2000, bytes: 0 }])).toBe(0);
    let v = [{ ms: 0, bytes: 0 }, { ms: 30_000, bytes: 10 }];
    v = add_to_window(v, { ms: 70_000, bytes: 20 });
    expect(v.map((s) => s.ms)).toEqual([30_000, 70_000]);
    expect(add_to_window([{ ms: 0, bytes: 0 }], { ms: 500_000, bytes: 9 }).length).toBe(2);
  });

  it("the remaining time shows only after 8 s; the elapsed time never goes back", () => {
    let e = correr(empezado(0), [copiando, avance(0, 0, 0), avance(1000, 3, 4000), { tipo: "reloj", ahora: 8000 }]);
    expect(falta(e)).toBe(null);
    e = correr(e, [{ tipo: "reloj", ahora: 8500 }]);
    expect(e.transcurrido).toBe(8.5);
    expect(falta(e)).toBe(8);  // 2000 bytes left at 250 bytes a second
    e = correr(e, [{ tipo: "reloj", ahora: 5000 }]);
    expect(e.transcurrido).toBe(8.5);
    expect(estado_para_el_marco(e)?.falta).toBe(8);
  });

  it("samples halve past 2,400, keeping the last", () => {
    let m = Array.from({ length: MAX_MUESTRAS }, (_, i) => ({ ms: i, bytes: i, hechos: i }));
    m = add_sample(m, { ms: 9999, bytes: 0, hechos: 0 });
    expect(m.length).toBe(1201);
    expect(m.slice(-2).map((s) => s.ms)).toEqual([MAX_MUESTRAS - 1, 9999]);
    expect(m[0].ms).toBe(1);
    expect(add_sample(m, { ms: 10_000, bytes: 0, hechos: 0 }).length).toBe(1202);
  });

  it("the stop choices lock after the first; events after the run are ignored", () => {
    let e = correr(empezado(), [{ tipo: "panel", abierto: true }, { tipo: "parar", como: "pausa" }, { tipo: "parar", como: "cancelar" }]);
    expect(e.parada).toBe("pausa");
    e = reducir(e, { tipo: "respuesta", resultado: resultado([paso("D:\\A", "hecho"), paso("D:\\B", "pausado"), paso("D:\\C", "pendiente")], { pausado: true }) });
    expect(e.corriendo).toBe(false);
    expect(reducir(e, avance(1, 1, 1))).toBe(e);
    expect(reducir(e, { tipo: "parar", como: "cancelar" })).toBe(e);
    expect(titulo_avance(e)).toBe("En pausa");
    expect(estado_para_el_marco(e)).toEqual({ titulo: "Pasar al disco nuevo: terminó", listo: true });
  });

  it('after "Seguir (2)" the list keeps the first run\'s row and each step takes its new state', () => {
    let e = reducir(empezado(), { tipo: "respuesta", resultado: resultado([paso("D:\\A", "hecho"), paso("D:\\B", "pausado"), paso("D:\\C", "pendiente")], { pausado: true }) });
    const seguir = folders_to_continue(e.resultado);
    expect(seguir).toEqual(["D:\\B", "D:\\C"]);
    e = correr(e, [
      { tipo: "empezar", carpetas: seguir, tam: 2000, ahora: 5000 },
      { tipo: "respuesta", resultado: resultado([paso("D:\\B", "hecho"), paso("D:\\C", "hecho"), paso("D:\\Z", "error", { mensaje: "no" })]) },
    ]);
    expect(e.resultado!.pasos.map((p) => [p.nombre, p.estado])).toEqual([["A", "hecho"], ["B", "hecho"], ["C", "hecho"], ["Z", "error"]]);
    expect(e.resultado!.pausado).toBe(false);
    expect(titulo_avance(e)).toBe("Listo: 3 de 4 carpetas");
    expect(folders_to_continue(resultado([paso("a", "faltan"), paso("b", "hecho"), paso("c", "cancelado"), paso("d", "error"), paso("e", "pendiente")]))).toEqual(["a", "e"]);
  });

  it("a failed start keeps an earlier result and shows the text without its Error: prefix", () => {
    expect(error_text(new Error("Error: Ese disco no está conectado."))).toBe("Ese disco no está conectado.");
    let e = correr(empezado(), [{ tipo: "fallo", error: "ocupado" }]);
    expect([e.corriendo, e.error, titulo_avance(e)]).toEqual([false, "ocupado", "No se pudo empezar"]);
    e = correr(e, [{ tipo: "respuesta", resultado: resultado([paso("D:\\A", "hecho")]) }, { tipo: "empezar", carpetas: ["D:\\A"], tam: 1, ahora: 0 }, { tipo: "fallo", error: "otra vez" }]);
    expect([e.error, e.resultado?.pasos.length, titulo_avance(e)]).toEqual(["otra vez", 1, "Listo: 1 de 1 carpetas"]);
  });
});

describe("the result rows", () => {
  it.each<[Partial<NewDiskMoveStep> & { estado: string }, string, string, string]>([
    [{ estado: "hecho", acceso: "listo" }, "Listo", "seguro", "E:\\Quorvane - mudanza\\D - A · quedó un acceso en el lugar de antes"],
    [{ estado: "hecho", acceso: "Quedaron archivos en uso", sin_borrar: 1 }, "Listo", "seguro", "E:\\Quorvane - mudanza\\D - A · Quedaron archivos en uso · 1 archivo estaba abierto y quedó también en el original"],
    [{ estado: "hecho", sin_borrar: 1200 }, "Listo", "seguro", "E:\\Quorvane - mudanza\\D - A · 1.200 archivos estaban abiertos y quedaron también en el original"],
    [{ estado: "faltan", cuantos_fallidos: 1 }, "Faltan archivos", "revisar", "1 archivo no se pudo copiar (en uso o sin permiso): no se borró nada. Al seguir, sólo se copia lo que falta."],
    [{ estado: "pausado" }, "En pausa", "neutro", "Lo copiado quedó en E:\\Quorvane - mudanza\\D - A: al seguir, sigue desde ahí."],
    [{ estado: "pausado", sin_borrar: 3 }, "En pausa", "neutro", "Lo copiado quedó en E:\\Quorvane - mudanza\\D - A: al seguir, sigue desde ahí. · 3 archivos quedaron también en el original"],
    [{ estado: "pendiente" }, "Pendiente", "neutro", "No se llegó a empezar."],
    [{ estado: "cancelado" }, "Cancelado", "neutro", "Se borró lo que se había copiado de esta carpeta: quedó como estaba."],
    [{ estado: "error", mensaje: "Sin permiso" }, "No se hizo", "cuidado", "Sin permiso"],
    [{ estado: "raro", mensaje: "?" }, "No se hizo", "cuidado", "?"],
  ])("%o", (o, insignia, tono, detalle) => {
    expect(fila_paso(paso("D:\\A", o.estado, o))).toEqual({ insignia, tono, detalle });
  });
});
