import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CLAVE_REVISADAS, schedule_web_rule_updates, update_web_rule_files, type OpcionesReglasWeb } from "./reglas_web";

const BASE = "http://sitio.prueba/reglas/";
const HORA = 3_600_000;
const DIA = 24 * HORA;

// A site as a table of address -> body (a number is an HTTP status).
function sitio(paginas: Record<string, string | number>) {
  const pedidas: string[] = [];
  const bajar = (async (url: string, init?: RequestInit) => {
    pedidas.push(url.replace(BASE, ""));
    expect(init?.cache).toBe("no-store");
    const p = paginas[url.replace(BASE, "")];
    if (p === undefined) throw new TypeError("network");
    if (typeof p === "number") return { ok: false, status: p, text: async () => "" } as Response;
    return { ok: true, status: 200, text: async () => p } as Response;
  }) as typeof fetch;
  return { bajar, pedidas };
}

function almacen(inicial?: string) {
  const m = new Map<string, string>(inicial === undefined ? [] : [[CLAVE_REVISADAS, inicial]]);
  return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v), m };
}

const COMPLETO = { "reglas.json": "{r}", "reglas.json.sig": " firmaR \n", "carpetas.json": "{c}", "carpetas.json.sig": "firmaC" };

function preparar(paginas: Record<string, string | number> = COMPLETO, respuesta: string | ((tipo: string) => string) = "instalada", guardado?: string) {
  const s = sitio(paginas);
  const a = almacen(guardado);
  const instaladas: [string, string, string][] = [];
  const o: OpcionesReglasWeb = {
    base: BASE,
    bajar: s.bajar,
    almacen: a,
    dentro: () => true,
    instalar: async (tipo, contenido, firma) => {
      instaladas.push([tipo, contenido, firma]);
      return typeof respuesta === "function" ? respuesta(tipo) : respuesta;
    },
  };
  return { o, s, a, instaladas };
}

describe("one check", () => {
  beforeEach(() => vi.useFakeTimers({ now: new Date(2025, 2, 3, 12) }));
  afterEach(() => vi.useRealTimers());

  it("installs both files in order with the signature trimmed, and stores the time", async () => {
    const p = preparar();
    await update_web_rule_files(() => false, p.o);
    expect(p.instaladas).toEqual([["reglas", "{r}", "firmaR"], ["carpetas", "{c}", "firmaC"]]);
    expect(p.a.m.get(CLAVE_REVISADAS)).toBe(String(Date.now()));
  });

  it.each([
    ["a failed download of one file", { ...COMPLETO, "reglas.json": 404 }, [["carpetas", "{c}", "firmaC"]]],
    ["a network failure of a signature", { "reglas.json": "{r}", "carpetas.json": "{c}", "carpetas.json.sig": "firmaC" }, [["carpetas", "{c}", "firmaC"]]],
    ["a document over 4,000,000 characters", { ...COMPLETO, "reglas.json": "x".repeat(4_000_001) }, [["carpetas", "{c}", "firmaC"]]],
    ["a signature over 200 characters", { ...COMPLETO, "carpetas.json.sig": "s".repeat(201) }, [["reglas", "{r}", "firmaR"]]],
  ])("%s skips only that file and still stores the time", async (_, paginas, esperadas) => {
    const p = preparar(paginas);
    await update_web_rule_files(() => false, p.o);
    expect(p.instaladas).toEqual(esperadas);
    expect(p.a.m.has(CLAVE_REVISADAS)).toBe(true);
  });

  it("a document of exactly 4,000,000 characters is sent", async () => {
    const p = preparar({ ...COMPLETO, "reglas.json": "x".repeat(4_000_000) });
    await update_web_rule_files(() => false, p.o);
    expect(p.instaladas.map((x) => x[0])).toEqual(["reglas", "carpetas"]);
  });

  it('"ocupado" leaves no time behind; an error answer does', async () => {
    const ocupado = preparar(COMPLETO, (tipo) => (tipo === "reglas" ? "ocupado" : "instalada"));
    await update_web_rule_files(() => false, ocupado.o);
    expect(ocupado.instaladas).toHaveLength(2);
    expect(ocupado.a.m.has(CLAVE_REVISADAS)).toBe(false);

    const p = preparar();
    p.o.instalar = async () => Promise.reject(new Error("firma inválida"));
    await update_web_rule_files(() => false, p.o);
    expect(p.a.m.has(CLAVE_REVISADAS)).toBe(true);
  });

  it("an analysis that starts between the files stops the check and keeps it due", async () => {
    let analizando = false;
    const p = preparar(COMPLETO, () => ((analizando = true), "instalada"));
    await update_web_rule_files(() => analizando, p.o);
    expect(p.instaladas.map((x) => x[0])).toEqual(["reglas"]);
    expect(p.s.pedidas).not.toContain("carpetas.json");
    expect(p.a.m.has(CLAVE_REVISADAS)).toBe(false);
  });

  it.each([
    ["outside the shell", { dentro: () => false }, false, false],
    ["while analysing", {}, true, false],
    ["within 24 hours of the last check", {}, false, true],
  ])("does nothing %s", async (_, extra, analizando, reciente) => {
    const p = preparar();
    if (reciente) p.a.m.set(CLAVE_REVISADAS, String(Date.now() - DIA + 1));
    await update_web_rule_files(() => analizando, { ...p.o, ...extra });
    expect(p.s.pedidas).toEqual([]);
  });

  it("a download that hangs is given up after 15 seconds and the other file still goes", async () => {
    const p = preparar();
    const bajar = p.o.bajar!;
    p.o.bajar = ((u: string, i?: RequestInit) =>
      u.endsWith("reglas.json")
        ? new Promise<Response>((_, falla) => i?.signal?.addEventListener("abort", () => falla(new DOMException("abort", "AbortError"))))
        : bajar(u, i)) as typeof fetch;
    const corrida = update_web_rule_files(() => false, p.o);
    await vi.advanceTimersByTimeAsync(14_999);
    expect(p.instaladas).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await corrida;
    expect(p.instaladas.map((x) => x[0])).toEqual(["carpetas"]);
  });

  it("an unreadable stored time counts as never; a second call while one runs returns at once", async () => {
    const p = preparar(COMPLETO, "instalada", "ayer");
    let soltar!: () => void;
    const frenada = new Promise<void>((r) => (soltar = r));
    const bajar = p.o.bajar!;
    p.o.bajar = (async (u: string, i?: RequestInit) => (await frenada, bajar(u, i))) as typeof fetch;
    const primera = update_web_rule_files(() => false, p.o);
    await update_web_rule_files(() => false, p.o);
    soltar();
    await primera;
    expect(p.instaladas).toHaveLength(2);
  });
});

describe("the schedule", () => {
  afterEach(() => vi.useRealTimers());

  it("first at 30 s, then hourly; the 24 h gate lets one run a day through, and a busy answer retries within the hour", async () => {
    vi.useFakeTimers({ now: new Date(2025, 2, 3, 8) });
    let respuesta = "instalada";
    const p = preparar(COMPLETO, () => respuesta);
    const parar = schedule_web_rule_updates(() => false, p.o);
    const corridas = () => p.s.pedidas.filter((u) => u === "reglas.json").length;
    await vi.advanceTimersByTimeAsync(29_999);
    expect(corridas()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(corridas()).toBe(1);
    await vi.advanceTimersByTimeAsync(23 * HORA);
    expect(corridas()).toBe(1);
    respuesta = "ocupado";
    await vi.advanceTimersByTimeAsync(HORA);
    expect(corridas()).toBe(2);
    respuesta = "instalada";
    await vi.advanceTimersByTimeAsync(HORA);
    expect(corridas()).toBe(3);
    await vi.advanceTimersByTimeAsync(5 * HORA);
    expect(corridas()).toBe(3);
    parar();
    await vi.advanceTimersByTimeAsync(3 * DIA);
    expect(corridas()).toBe(3);
  });

  it("stopping before the first run cancels it", async () => {
    vi.useFakeTimers();
    const p = preparar();
    schedule_web_rule_updates(() => false, p.o)();
    await vi.advanceTimersByTimeAsync(2 * HORA);
    expect(p.s.pedidas).toEqual([]);
  });
});
