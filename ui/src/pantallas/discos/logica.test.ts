import { afterEach, describe, expect, it } from "vitest";
import type {
  ActivitySample,
  DiagnosisAdvice,
  DiagnosisCondition,
  DiagnosisProcess,
  DiskHealthResult,
  DiskPartition,
  DiskVolume,
  HealthReport,
  PhysicalDisk,
  RemainingLife,
  SlownessDiagnosis,
  SpeedTestResult,
} from "../../cliente/tipos_salud";
import {
  apply_temperatures,
  disk_occupation,
  link_text,
  ordered_disks,
  other_drives,
  problem_sectors,
  sectors_level,
  temperature_bar,
  temperature_level,
  used_level,
  warnings_level,
  type Respuestas,
  disk_capacity_text,
  disk_class_text,
  disk_note_text,
  health_text,
  remaining_life_note,
  typical_line_text,
} from "./logica";
import { set_interface_language } from "../../textos/idioma";
import { brand_of, first_repair_mark, marks_key, plan_steps, read_marks, report_file_name, warranty_report, write_marks } from "./plan";
import { bar_scale, chart_geometry, smooth_path } from "./grafico";
import velocidad from "../../../prueba/velocidad.json";
import { FISICOS, SALUD, disco, evento, respuesta, unidad } from "./prueba-discos";

// Every key the backend writes, and no other, in each typed record.
const claves_disco: Record<keyof PhysicalDisk, true> = {
  numero: true, modelo: true, serie: true, firmware: true, bus: true, medio: true, tamano: true, estilo_particiones: true,
  salud_windows: true, salud_windows_es: true, estado_operativo: true, estado_operativo_es: true, rpm: true, sector_logico: true,
  sector_fisico: true, es_sistema: true, tiene_arranque: true, trim_activo: true, pcie_generacion: true, pcie_generacion_max: true,
  pcie_carriles: true, sata_gbps: true, sata_gbps_max: true, clase: true, clase_en: true, velocidad_tipica_mb_s: true,
  particiones: true, nota: true, nota_en: true,
};
const claves_particion: Record<keyof DiskPartition, true> = { numero: true, tamano: true, rol: true, rol_en: true, tipo_windows: true, letra: true, volumen: true };
const claves_volumen: Record<keyof DiskVolume, true> = {
  letra: true, etiqueta: true, sistema_archivos: true, tamano: true, libre: true, cluster: true, bitlocker: true, bitlocker_en: true, salud: true,
};
const claves_respuesta: Record<keyof DiskHealthResult, true> = { anterior: true, empeoro: true, salud: true, errores: true, sin_disco: true };
const claves_informe: Record<keyof HealthReport, true> = {
  numero: true, modelo: true, serie: true, firmware: true, bus: true, medio: true, es_admin: true, requiere_admin: true,
  que_falta: true, que_falta_en: true, smart_bloqueado_usb: true, fuentes: true, salud_windows: true, temperatura: true,
  temperatura_max: true, temperatura_aviso: true, temperatura_critica: true, horas_encendido: true, ciclos_encendido: true,
  apagados_inseguros: true, desgaste_pct: true, reserva_pct: true, reserva_umbral_pct: true, bytes_leidos: true,
  bytes_escritos: true, errores_medio: true, entradas_registro_errores: true, errores_lectura: true, errores_escritura: true,
  sectores_reasignados: true, sectores_pendientes: true, sectores_incorregibles: true, errores_crc: true, arranques_motor: true,
  aviso_critico_nvme: true, atributos: true, registro: true, salud_pct: true, estado: true, veredicto: true, veredicto_en: true,
  motivos: true, vida_restante: true,
};
const claves_velocidad: Record<keyof SpeedTestResult, true> = {
  letra: true, disco: true, clase: true, clase_en: true, mb_prueba: true, escritura_secuencial: true, lectura_secuencial: true,
  lectura_aleatoria_4k: true, iops_4k: true, tipica_secuencial: true, tipica_4k: true, pct_secuencial: true, pct_4k: true,
  segundos: true, archivo_temporal: true, nota: true, nota_en: true,
};
const claves_diagnostico: Record<keyof SlownessDiagnosis, true> = {
  letra: true, disco: true, modelo: true, con_prueba: true, causa: true, veredicto: true, veredicto_en: true, causa_probable: true,
  causa_probable_en: true, condiciones_ok: true, condiciones: true, procesos: true, nota_procesos: true, nota_procesos_en: true,
  recomendaciones: true, muestras: true,
};
const claves_condicion: Record<keyof DiagnosisCondition, true> = {
  codigo: true, titulo: true, titulo_en: true, valor: true, valor_en: true, estado: true, explicacion: true, explicacion_en: true,
};
const claves_proceso: Record<keyof DiagnosisProcess, true> = {
  nombre: true, nombre_visible: true, pid: true, procesos: true, lectura_mb_s: true, escritura_mb_s: true, cpu_pct: true,
  lectura_antes_mb_s: true, escritura_antes_mb_s: true, cpu_antes_pct: true, tipo: true, tipo_texto: true, tipo_texto_en: true,
  pesado: true, se_puede_cerrar: true, consejo: true, consejo_en: true,
};
const claves_consejo: Record<keyof DiagnosisAdvice, true> = { codigo: true, prioridad: true, texto: true, texto_en: true };
const claves_muestra: Record<keyof ActivitySample, true> = {
  t: true, fase: true, disco_lectura_mb_s: true, disco_escritura_mb_s: true, activo_pct: true, cola: true, otros_mb_s: true,
  cpu_pct: true, temperatura: true,
};
const ordenadas = (o: object) => Object.keys(o).sort();

describe("typed records against the program's answer", () => {
  it("disk, partition, health answer and report carry exactly the typed keys", () => {
    for (const d of FISICOS) expect(ordenadas(d)).toEqual(ordenadas(claves_disco));
    for (const r of Object.values(SALUD)) {
      expect(ordenadas(r)).toEqual(ordenadas(claves_respuesta));
      expect(ordenadas(r.salud)).toEqual(ordenadas(claves_informe));
    }
    const p = FISICOS[0].particiones.find((x) => x.volumen)!;
    expect(ordenadas(p)).toEqual(ordenadas(claves_particion));
    expect(ordenadas(p.volumen!)).toEqual(ordenadas(claves_volumen));
  });

  it("the speed test's answer (recorded from a real run) carries the typed keys", () => {
    expect(ordenadas(velocidad.medir_velocidad)).toEqual(["diagnostico", "velocidad"]);
    expect(ordenadas(velocidad.medir_velocidad.velocidad)).toEqual(ordenadas(claves_velocidad));
  });

  // Both recorded from a real run: the diagnosis inside the speed test and the
  // check without one (diagnosticar_disco).
  it.each([
    ["medir_velocidad", velocidad.medir_velocidad.diagnostico, true],
    ["diagnosticar_disco", velocidad.diagnosticar_disco, false],
  ])("the slowness diagnosis of %s carries the typed keys, each list item too", (_, d, con_prueba) => {
    expect(d).not.toBeNull();
    expect(ordenadas(d!)).toEqual(ordenadas(claves_diagnostico));
    expect(d!.con_prueba).toBe(con_prueba);
    expect(d!.letra).toBe("D:");
    const listas: [object[], object][] = [
      [d!.condiciones, claves_condicion],
      [d!.procesos, claves_proceso],
      [d!.recomendaciones, claves_consejo],
      [d!.muestras, claves_muestra],
    ];
    for (const [lista, claves] of listas) for (const x of lista) expect(ordenadas(x)).toEqual(ordenadas(claves));
    // The view draws its chart from three samples on: the recording has them.
    expect(d!.muestras.length).toBeGreaterThan(2);
    expect(d!.condiciones.length).toBeGreaterThan(0);
  });
});

describe("glance levels", () => {
  // HDD warns at 55 °C and anything else at 70 °C unless the disk has its own limit.
  it.each([
    ["HDD", 50, null, "atencion"],
    ["HDD", 44, null, "ok"],
    ["HDD", 45, null, "atencion"],
    ["HDD", 55, null, "falla"],
    ["SSD", 70, null, "falla"],
    ["SSD", 60, null, "atencion"],
    ["SSD", 59, null, "ok"],
    ["SSD", 70, 82, "ok"],
    ["", null, null, "nada"],
  ])("%s at %s °C (limit %s) is %s", (medio, t, aviso, nivel) => {
    expect(temperature_level({ medio: medio as string }, respuesta({ temperatura: t as number | null, temperatura_aviso: aviso as number | null }).salud)).toBe(nivel);
  });

  it("problem sectors add up the four counters, nulls as 0", () => {
    const s = respuesta({ sectores_pendientes: 3, sectores_reasignados: null, sectores_incorregibles: null, errores_medio: null }).salud;
    expect([problem_sectors(s), sectors_level(problem_sectors(s))]).toEqual([3, "atencion"]);
    const diez = respuesta({ sectores_pendientes: 3, sectores_reasignados: 4, sectores_incorregibles: 2, errores_medio: 1 }).salud;
    expect([problem_sectors(diez), sectors_level(problem_sectors(diez))]).toEqual([10, "falla"]);
    expect([warnings_level(0), warnings_level(1), warnings_level(50)]).toEqual(["ok", "atencion", "falla"]);
    expect([used_level(null), used_level(0.84), used_level(0.85), used_level(0.95)]).toEqual(["nada", "ok", "atencion", "falla"]);
  });

  it("the temperature bar's value and mark share one scale", () => {
    const b = temperature_bar({ medio: "HDD" }, respuesta({ temperatura: 50, temperatura_aviso: null }).salud);
    expect(b.valor).toBeCloseTo(50 / 68.75);
    expect(b.marca).toBeCloseTo(0.8);
  });

  it("system disk first, then by number", () => {
    const l = ordered_disks([disco({ numero: 0 }), disco({ numero: 3, es_sistema: true }), disco({ numero: 1 })]);
    expect(l.map((d) => d.numero)).toEqual([3, 0, 1]);
  });

  it("occupation comes from the shell's drives, then the volume; no letters leaves it unknown", () => {
    const d = FISICOS[0];
    expect(disk_occupation(d, [unidad("c:", 1000, 250)])).toEqual({ total: 1000, usado: 750, libre: 250, parte: 0.75 });
    const v = d.particiones.find((p) => p.letra)!.volumen!;
    expect(disk_occupation(d, []).total).toBe(v.tamano);
    const sin = disco({ particiones: d.particiones.map((p) => ({ ...p, letra: "" })) });
    expect(disk_occupation(sin, [unidad("C:", 1000, 250)]).parte).toBeNull();
  });

  it("drives on no listed disk are the virtual and network ones; with no list, all of them", () => {
    const u = [unidad("C:", 1, 1), unidad("Z:", 1, 1, "red")];
    expect(other_drives(u, FISICOS).map((x) => x.letra)).toEqual(["Z:"]);
    expect(other_drives(u, null).map((x) => x.letra)).toEqual(["C:", "Z:"]);
  });

  it("SATA 1.5 Gb/s: a comma on the card, a point in the properties", () => {
    const d = disco({ pcie_generacion: null, sata_gbps: 1.5 });
    expect([link_text(d), link_text(d, false)]).toEqual(["SATA 1,5 Gb/s", "SATA 1.5 Gb/s"]);
    expect(link_text(disco({ pcie_generacion: 4, pcie_carriles: null }))).toBe("PCIe 4.0 x?");
  });
});

describe("live temperatures", () => {
  const base = (): Respuestas => ({ 0: respuesta({ temperatura: 40 }), 1: "sin permiso" });
  it.each([
    ["an empty answer", [], false],
    ["the same value", [[0, 40]], false],
    ["a null reading", [[0, null]], false],
    ["a disk whose answer is an error", [[1, 50]], false],
    ["an unknown number", [[7, 50]], false],
    ["a new value", [[0, 44]], true],
  ] as const)("%s: changed %s", (_n, lecturas, cambia) => {
    const r = base();
    const nuevas = apply_temperatures(r, lecturas as unknown as [number, number | null][]);
    expect(nuevas !== r).toBe(cambia);
    if (cambia) {
      expect((nuevas[0] as DiskHealthResult).salud.temperatura).toBe(44);
      expect((r[0] as DiskHealthResult).salud.temperatura).toBe(40);
      expect(nuevas[1]).toBe("sin permiso");
    }
  });
});

describe("action plan", () => {
  afterEach(() => localStorage.clear());
  const nvme = (p: Partial<PhysicalDisk> = {}) => ({ ...structuredClone(FISICOS[0]), ...p });
  const c = (libre: number) => [unidad("C:", 1000, libre)];
  it.each([
    ["NVMe with warnings, 15 % free", nvme(), { errores: [evento(1)] }, c(150), ["copia", "firmware", "espacio", "energia", "conexion", "garantia"]],
    ["NVMe in atencion without warnings, 20 % free", nvme(), {}, c(200), ["copia", "firmware", "conexion", "garantia"]],
    ["SATA with warnings", disco(), { errores: [evento(1)] }, [unidad("D:", 1000, 500)], ["copia", "firmware", "conexion", "garantia"]],
  ])("%s", (_n, d, r, u, pasos) => {
    expect(plan_steps(d, respuesta({ estado: "atencion" }, r), u)).toEqual(pasos);
  });

  it.each([
    ["ST2000DM008-2FR102", "Seagate"],
    ["Samsung SSD 980", "Samsung"],
    ["Hitachi HDS721010", "Hitachi"],
    ["WDC WD10EZEX", "Western Digital"],
    ["CT1000MX500SSD1", "Crucial"],
    ["CTX", "CTX"],
    ["  KINGSTON SA400", "Kingston"],
  ])("brand of %s is %s", (m, marca) => expect(brand_of(m)).toBe(marca));

  it("marks live under the serial, or the number without one; two disks with one serial share them", () => {
    expect(marks_key({ serie: "ZFL0A1B2", numero: 1 })).toBe("quorvane.plan.ZFL0A1B2");
    expect(marks_key({ serie: "", numero: 12 })).toBe("quorvane.plan.12");
    write_marks({ serie: "X", numero: 1 }, { copia: 5 });
    expect(read_marks({ serie: "X", numero: 2 })).toEqual({ copia: 5 });
    const leidas = (v: string) => (localStorage.setItem("quorvane.plan.M", v), read_marks({ serie: "M", numero: 0 }));
    expect(["{", "[1]", '"x"', "null"].map(leidas)).toEqual([{}, {}, {}, {}]);
    expect(leidas('{"copia":"hoy","firmware":7}')).toEqual({ firmware: 7 });
  });

  it("only repair steps count for the first mark", () => {
    expect(first_repair_mark({ copia: 1, garantia: 2 })).toBeNull();
    expect(first_repair_mark({ copia: 1, firmware: 30, conexion: 20 })).toBe(20);
  });

  it("the warranty report escapes the disk's texts and lists the first 200 of 350 events", () => {
    const d = nvme({ modelo: 'Evil <script>alert("x")</script> & Co' });
    const r = respuesta({}, { errores: Array.from({ length: 350 }, (_, i) => evento(i, { titulo: i === 0 ? "<b>uno</b>" : `Reinicio ${i}` })) });
    const html = warranty_report(d, r, 1_700_000_000, { t: (s) => s, par: (es) => es, tam: (b) => `${b} B`, fecha_hora: String });
    expect(html).not.toContain("<script>");
    expect(html).not.toContain("<b>");
    expect(html).toContain("Evil &lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; Co - informe");
    expect(html.match(/stornvme 11: /g)).toHaveLength(200);
    expect(html).toContain("Avisos de Windows (últimos 30 días): 350");
    expect(report_file_name('Evil <script>alert("x")</script> & Co')).toBe("Evil_script_alert_x_script_Co-garantia.html");
    expect(report_file_name("ST2000DM008-2FR102")).toBe("ST2000DM008-2FR102-garantia.html");
  });
});

describe("speed test figures", () => {
  it("a result equal to the typical one puts the mark at 1/1.08", () => {
    const b = bar_scale(3000, 3000);
    expect(b.marca).toBeCloseTo(1 / 1.08, 6);
    expect(bar_scale(0, 0)).toEqual({ r: 1, ancho: 0, marca: null });
  });

  it("chart coordinates of a known sample list", () => {
    const m = (t: number, l: number, e: number, o: number) => ({ t, fase: "lectura", disco_lectura_mb_s: l, disco_escritura_mb_s: e, activo_pct: 0, cola: 0, otros_mb_s: o, cpu_pct: 0, temperatura: null });
    // Top 200 (the largest of both series), span 4 s: x = 44 + t/4·586, y = 10 + 118·(1 − v/200).
    const g = chart_geometry([m(1, 100, 0, 0), m(3, 150, 50, 20), m(5, 0, 0, 200)]);
    expect(g.tope).toBe(200);
    expect(g.lapso).toBe(4);
    expect(g.disco).toEqual([
      [44, 69],
      [337, 10],
      [630, 128],
    ]);
    expect(g.otros.map((p) => p[1])).toEqual([128, 116.2, 10]);
    expect(smooth_path(g.disco.slice(0, 2))).toBe("M44,69 L337,10");
    expect(smooth_path(g.disco)).toMatch(/^M44,69 C.* 337,10 C.* 630,128$/);
  });
});

describe("health texts and disk classes in every language", () => {
  afterEach(() => set_interface_language("es"));
  const admin = ["Para saber la salud de este disco hay que abrir Quorvane como administrador.", "Run Quorvane as administrator to read this drive's health."] as const;
  const vigilar = [
    "Conviene vigilarlo: el disco reemplazó 12 sectores dañados por reservas. Ten una copia de seguridad al día.",
    "Keep an eye on it: the drive replaced 12 damaged sectors with spares. Keep your backup up to date.",
  ] as const;
  it.each([
    ["es", admin, "Para saber la salud de este disco hay que abrir Quorvane como administrador."],
    ["en", admin, "Run Quorvane as administrator to read this drive's health."],
    ["de", admin, "Um den Zustand dieses Laufwerks zu lesen, muss Quorvane als Administrator geöffnet werden."],
    ["de", vigilar, "Behalten Sie es im Auge: Das Laufwerk hat 12 beschädigte Sektoren durch Reservesektoren ersetzt. Halten Sie eine Sicherung aktuell."],
    ["fr", vigilar, "Mieux vaut le surveiller : le disque a remplacé 12 secteurs endommagés par des secteurs de réserve. Gardez une sauvegarde à jour."],
    ["ja", ["El disco está sano. No hace falta hacer nada.", "The drive is healthy. Nothing to do."], "ディスクは健康です。何もする必要はありません。"],
  ] as const)("%s: %s", (lengua, [es, en], esperado) => {
    set_interface_language(lengua);
    expect(health_text(es, en)).toBe(esperado);
  });

  it("the class keeps its bus name and the typical line says 'disco' once", () => {
    expect(typical_line_text("Disco duro Virtual", "Virtual hard disk")).toBe("La raya marca lo típico para un disco duro Virtual.");
    expect(typical_line_text("SSD NVMe", "NVMe SSD")).toBe("La raya marca lo típico para un disco SSD NVMe.");
    set_interface_language("de");
    expect(disk_class_text("Disco duro Virtual", "Virtual hard disk")).toBe("Festplatte (Virtual)");
    expect(disk_class_text("Disco", "Disk")).toBe("Laufwerk");
    expect(disk_class_text("SSD NVMe PCIe 4.0", "NVMe SSD PCIe 4.0")).toBe("NVMe SSD PCIe 4.0");
    set_interface_language("en");
    expect(typical_line_text("Disco duro Virtual", "Virtual hard disk")).toBe("The line marks what is typical for a virtual hard disk.");
  });
});

describe("what an administrator would see, in German", () => {
  afterEach(() => set_interface_language("es"));
  it("each part of the list is translated and joined again", () => {
    set_interface_language("de");
    expect(
      health_text(
        "Para ver el registro de salud NVMe y los contadores de confiabilidad de Windows hay que abrir Quorvane como administrador.",
        "Run Quorvane as administrator to see the NVMe health log and Windows reliability counters.",
      ),
    ).toBe("Um das NVMe-Zustandsprotokoll und die Zuverlässigkeitszähler von Windows zu sehen, muss Quorvane als Administrator geöffnet werden.");
  });
});

describe("the disk's note in a language the backend does not write", () => {
  afterEach(() => set_interface_language("es"));
  it("is built again from the disk's own fields", () => {
    const d = disco({ clase: "Disco duro SATA", clase_en: "SATA hard disk", rpm: 7200, tamano: 2_000_000_000_000, es_sistema: true, pcie_carriles: null, pcie_generacion: null, pcie_generacion_max: null, sata_gbps: 3, sata_gbps_max: 6, nota: "x", nota_en: "y" });
    expect(disk_note_text(d)).toBe("x");
    set_interface_language("en");
    expect(disk_note_text(d)).toBe("y");
    set_interface_language("de");
    expect(disk_note_text(d)).toBe(
      "Festplatte (SATA) mit 2,00 TB, 7.200 RPM. Windows ist hier installiert. Es unterstützt SATA mit 6,0 Gb/s, ist aber mit 3,0 Gb/s verbunden (langsamerer Anschluss oder Kabel).",
    );
  });
});

// Every verdict, reason and remaining-life text the health check writes, as
// it writes them (figures in Spanish style), in each of the six languages the
// backend leaves to the tables: none may come out in Spanish or English.
describe("a whole disk's capacity", () => {
  afterEach(() => set_interface_language("es"));
  // The backend's note writes the sizes in powers of 1000 ("2,00 TB"); the
  // Capacidad row and the rebuilt notes must say the same.
  it.each([
    [16 * 1024 ** 3, "17,2 GB", "17.2 GB"],
    [64 * 1024 ** 3, "68,7 GB", "68.7 GB"],
    [1_000_000_000_000, "1,00 TB", "1.00 TB"],
    [500_107_862_016, "500 GB", "500 GB"],
    [0, "0 B", "0 B"],
  ])("%d bytes", (bytes, es, en) => {
    expect(disk_capacity_text(bytes)).toBe(es);
    set_interface_language("en");
    expect(disk_capacity_text(bytes)).toBe(en);
  });
});

describe("every text of the health verdicts in the six languages", () => {
  afterEach(() => set_interface_language("es"));
  const TEXTOS = [
    "Desgaste normal por uso: 12 % de la vida útil.",
    "Ya gastó el 85 % de su vida útil.",
    "Ya gastó toda la vida útil que garantiza el fabricante. Puede seguir funcionando, pero conviene reemplazarlo.",
    "El disco reemplazó 1.234 sectores dañados por reservas.",
    "Hay 8 sectores que no se pueden leer y esperan reemplazo: copia lo importante.",
    "Hubo 3 errores que el disco no pudo corregir.",
    "El disco no pudo recuperar datos 2 veces (errores de integridad).",
    "Hubo 1 error de transmisión en toda su vida: es normal (por ejemplo al conectarlo o por un cable movido).",
    "Hubo unos pocos errores de transmisión en toda su vida: es normal (por ejemplo al conectarlo o por un cable movido).",
    "Hubo 250 errores de transmisión: revisa o cambia el cable SATA.",
    "La reserva de bloques quedó por debajo del mínimo.",
    "La temperatura está fuera de lo seguro.",
    "El disco informa que su confiabilidad se degradó por errores internos.",
    "El disco se puso en modo sólo lectura para proteger los datos.",
    "Falló la memoria de respaldo interna.",
    "La memoria persistente se puso en sólo lectura.",
    "La reserva descargó al 5 %, por debajo del mínimo (10 %).",
    'El atributo "Sectores reasignados" llegó al umbral de falla del fabricante.',
    "Windows marca el disco con advertencia.",
    "Windows marca el disco como fallado.",
    "Está a 61 °C, demasiado caliente: mejora la ventilación.",
    "En los últimos 30 días dejó de responder 4 veces y Windows tuvo que reiniciarlo. Suele ser el firmware, la alimentación, el conector o el propio disco: actualiza el firmware y ten una copia al día.",
    "Windows registró 7 errores de comunicación con el disco en 30 días.",
    "Windows encontró 2 lecturas fallidas por sectores dañados en 30 días.",
    "Windows tuvo que repetir 9 lecturas o escrituras en 30 días.",
    "Hay 3 avisos de daño en el sistema de archivos: conviene revisarlo (chkdsk).",
    "Conviene vigilarlo: hubo 3 errores que el disco no pudo corregir. Ten una copia de seguridad al día.",
    "Conviene vigilarlo: hay 8 sectores que no se pueden leer y esperan reemplazo: copia lo importante.",
    "Conviene vigilarlo y tener una copia de seguridad al día.",
    "El disco puede fallar pronto: el disco se puso en modo sólo lectura para proteger los datos. Copia ya lo importante y planea reemplazarlo.",
    "El disco puede fallar pronto. Copia ya lo importante y planea reemplazarlo.",
    "El disco está sano. No hace falta hacer nada.",
    "No se puede saber la salud: el adaptador USB no deja leer los datos internos del disco (SMART). Conectado por SATA o a otro adaptador se podría ver.",
    "Para saber la salud de este disco hay que abrir Quorvane como administrador.",
    "Este disco no informa su salud.",
    "Ya superó la vida útil declarada: no se puede estimar cuánto más va a durar.",
  ];
  const INGLES = "English twin";
  it.each(["pt", "fr", "de", "it", "ja", "zh"])("%s", (lengua) => {
    set_interface_language(lengua);
    const sin = TEXTOS.filter((es) => {
      const x = health_text(es, INGLES);
      return x === es || x === INGLES;
    });
    expect(sin).toEqual([]);
  });
  it.each([
    ["de", { al_menos: false, tb: 120 }, "Beim jetzigen Nutzungstempo bleiben ihm etwa 40.000 Betriebsstunden: 14 Jahre, wenn der PC 8 Stunden am Tag läuft (4,6, wenn er immer läuft). Es lassen sich noch etwa 120 TB schreiben."],
    ["ja", { al_menos: true, tb: 2.5 }, "今の使い方のペースでは、残りの使用時間は 40,000 時間以上です。PC を 1 日 8 時間使うなら 14 年（常に電源が入っているなら 4.6 年）です。あと 2.5 TB 以上書き込めます。"],
  ] as const)("the remaining-life note in %s is built from its figures", (lengua, { al_menos, tb }, esperado) => {
    set_interface_language(lengua);
    const v = { horas_uso: 40_000, anios_8h: 40_000 / 2920, anios_24h: 40_000 / 8760, al_menos, tb_por_escribir: tb, nota: "Al ritmo de uso actual le quedan …", nota_en: "At the current pace …" } as RemainingLife;
    expect(remaining_life_note(v)).toBe(esperado);
  });
});
