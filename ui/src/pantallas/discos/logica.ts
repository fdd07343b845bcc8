// What the Disks screen works out from the disk list, the health answers and
// the shell's drive list, kept out of the components so it can be checked.
import { interface_language, lookup_by_sentence, lookup_text, pick_text, t } from "../../textos/idioma";
import { format_integer, format_number } from "../../textos/formatos";
import type { Disco } from "../../cliente/tipos";
import type { DiskHealthResult, HealthReport, PhysicalDisk, RemainingLife, StorageEvent } from "../../cliente/tipos_salud";

export type Nivel = "ok" | "atencion" | "falla" | "nada";
// Per disk number: the answer, or the text of the failed call.
export type Respuestas = Record<number, DiskHealthResult | string>;

export const es_respuesta = (r: DiskHealthResult | string | undefined): r is DiskHealthResult => typeof r === "object" && r !== null;

export function ordered_disks(lista: readonly PhysicalDisk[]): PhysicalDisk[] {
  return [...lista].sort((a, b) => Number(b.es_sistema) - Number(a.es_sistema) || a.numero - b.numero);
}

const misma_letra = (a: string, b: string) => a.replace(/:$/, "").toUpperCase() === b.replace(/:$/, "").toUpperCase();
export const drive_of = (unidades: readonly Disco[], letra: string) =>
  letra ? unidades.find((u) => misma_letra(u.letra, letra)) : undefined;

export interface Ocupacion {
  total: number;
  usado: number;
  libre: number;
  // null when the total is 0 (no partition with a letter)
  parte: number | null;
}

export function disk_occupation(d: PhysicalDisk, unidades: readonly Disco[]): Ocupacion {
  let total = 0;
  let libre = 0;
  for (const p of d.particiones) {
    if (!p.letra) continue;
    const u = drive_of(unidades, p.letra);
    const tam = u?.total ?? p.volumen?.tamano ?? 0;
    const lib = u?.libre ?? p.volumen?.libre ?? 0;
    total += tam;
    libre += lib;
  }
  const usado = total - libre;
  return { total, usado, libre, parte: total > 0 ? usado / total : null };
}

export function warning_temperature(d: Pick<PhysicalDisk, "medio">, s: HealthReport | undefined): number {
  if (s && typeof s.temperatura_aviso === "number") return s.temperatura_aviso;
  return d.medio === "HDD" ? 55 : 70;
}

export function temperature_level(d: Pick<PhysicalDisk, "medio">, s: HealthReport | undefined): Nivel {
  if (!s || typeof s.temperatura !== "number") return "nada";
  const aviso = warning_temperature(d, s);
  if (s.temperatura >= aviso) return "falla";
  if (s.temperatura >= aviso - 10) return "atencion";
  return "ok";
}

export const state_level = (estado: string | undefined): Nivel =>
  estado === "bien" ? "ok" : estado === "atencion" ? "atencion" : estado === "falla" ? "falla" : "nada";

export const ESTADOS: Record<string, { etiqueta: string; clase: string }> = {
  bien: { etiqueta: "Bien", clase: "bien" },
  atencion: { etiqueta: "Atención", clase: "revisar" },
  falla: { etiqueta: "Falla", clase: "peligro" },
  desconocido: { etiqueta: "Sin datos", clase: "neutro" },
};

export function worst_state(respuestas: Respuestas, discos: readonly PhysicalDisk[]): string | null {
  const estados = discos.map((d) => respuestas[d.numero]).filter(es_respuesta).map((r) => r.salud.estado);
  if (estados.length === 0) return null;
  for (const e of ["falla", "atencion", "bien"]) if (estados.includes(e)) return e;
  return "desconocido";
}

export const wear_level = (pct: number | null | undefined): Nivel =>
  typeof pct !== "number" ? "nada" : pct >= 90 ? "falla" : pct >= 70 ? "atencion" : "ok";
export const used_level = (parte: number | null): Nivel =>
  parte === null ? "nada" : parte >= 0.95 ? "falla" : parte >= 0.85 ? "atencion" : "ok";
export const warnings_level = (n: number): Nivel => (n >= 50 ? "falla" : n > 0 ? "atencion" : "ok");

export function problem_sectors(s: HealthReport): number {
  return (s.sectores_reasignados ?? 0) + (s.sectores_pendientes ?? 0) + (s.sectores_incorregibles ?? 0) + (s.errores_medio ?? 0);
}
export const sectors_level = (n: number): Nivel => (n >= 10 ? "falla" : n > 0 ? "atencion" : "ok");

// The temperature bar: value and mark over the same scale.
export function temperature_bar(d: Pick<PhysicalDisk, "medio">, s: HealthReport | undefined) {
  const aviso = warning_temperature(d, s);
  const escala = Math.max(aviso * 1.25, 1);
  const t = s && typeof s.temperatura === "number" ? s.temperatura : null;
  return { valor: t === null ? 0 : t / escala, marca: aviso / escala, aviso };
}

export function highest_temperature(respuestas: Respuestas): number | null {
  let max: number | null = null;
  for (const r of Object.values(respuestas)) {
    if (!es_respuesta(r) || typeof r.salud.temperatura !== "number") continue;
    if (max === null || r.salud.temperatura > max) max = r.salud.temperatura;
  }
  return max;
}

// The link as the card writes it; the properties list writes the SATA figure
// with a decimal point whatever the language.
export function link_text(d: PhysicalDisk, coma = true): string {
  if (typeof d.pcie_generacion === "number" && d.pcie_generacion > 0)
    return `PCIe ${d.pcie_generacion}.0 x${typeof d.pcie_carriles === "number" ? d.pcie_carriles : "?"}`;
  if (typeof d.sata_gbps === "number" && d.sata_gbps > 0) {
    const n = String(d.sata_gbps);
    return `SATA ${coma ? n.replace(".", ",") : n} Gb/s`;
  }
  return d.bus;
}

// The drives of the shell's list whose letter is on no partition of a listed disk.
export function other_drives(unidades: readonly Disco[], discos: readonly PhysicalDisk[] | null): Disco[] {
  const letras = (discos ?? []).flatMap((d) => d.particiones.map((p) => p.letra).filter(Boolean));
  return unidades.filter((u) => !letras.some((l) => misma_letra(l, u.letra)));
}

// The live reading goes into held answers only; an unchanged value keeps the
// same object so nothing repaints.
export function apply_temperatures(respuestas: Respuestas, lecturas: readonly (readonly [number, number | null])[]): Respuestas {
  let nuevas: Respuestas | null = null;
  for (const [n, t] of lecturas) {
    if (t === null || typeof t !== "number") continue;
    const r = (nuevas ?? respuestas)[n];
    if (!es_respuesta(r) || r.salud.temperatura === t) continue;
    nuevas ??= { ...respuestas };
    nuevas[n] = { ...r, salud: { ...r.salud, temperatura: t } };
  }
  return nuevas ?? respuestas;
}

export interface GrupoAvisos {
  clave: string;
  ultimo: StorageEvent;
  veces: number;
}

export function group_events(eventos: readonly StorageEvent[]): GrupoAvisos[] {
  const grupos = new Map<string, GrupoAvisos>();
  for (const e of eventos) {
    const clave = `${e.origen}|${e.id}`;
    const g = grupos.get(clave);
    if (!g) grupos.set(clave, { clave, ultimo: e, veces: 1 });
    else {
      g.veces++;
      if (e.segundos > g.ultimo.segundos) g.ultimo = e;
    }
  }
  return [...grupos.values()];
}

// The speed-test card's drives: partitions with a letter and a volume.
export const test_drives = (d: PhysicalDisk): string[] => d.particiones.filter((p) => p.letra && p.volumen).map((p) => p.letra);

// The class text of a disk ("Disco duro SATA", "SSD NVMe PCIe 4.0") in the
// interface's language. The backend writes it in Spanish and English only;
// the other languages translate its medium and keep the bus name.
export function disk_class_text(clase: string, clase_en: string): string {
  const m = /^(Disco duro|Disco)(?: (.+))?$/.exec(clase);
  if (!m || interface_language() === "es" || interface_language() === "en") return pick_text(clase, clase_en);
  return m[2] ? t(`${m[1]} {bus}`, { bus: m[2] }) : t(m[1]);
}

// "La raya marca lo típico para un disco {clase}." without "disco" twice.
export function typical_line_text(clase: string, clase_en: string): string {
  const texto = disk_class_text(clase, clase_en);
  if (/^Disco /.test(clase)) return t("La raya marca lo típico para un {clase}.", { clase: interface_language() === "de" ? texto : texto.charAt(0).toLowerCase() + texto.slice(1) });
  return t("La raya marca lo típico para un disco {clase}.", { clase: texto });
}

// A health verdict or reason in the interface's language. The backend
// writes each as a Spanish and English pair; the tables hold the other six,
// and a verdict that quotes its main reason translates the reason inside it.
export function health_text(es: string, en: string): string {
  if (interface_language() === "es" || interface_language() === "en") return pick_text(es, en);
  return traducir_salud(es) ?? pick_text(es, en);
}

const CON_MINUSCULA = ["pt", "fr", "it"];
const mayuscula = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

function traducir_salud(es: string): string | undefined {
  const dentro = (motivo: string) => {
    const x = traducir_salud(mayuscula(motivo));
    if (x === undefined) return undefined;
    return CON_MINUSCULA.includes(interface_language()) ? x.charAt(0).toLowerCase() + x.slice(1) : x;
  };
  let m = /^Conviene vigilarlo: (.+?)( Ten una copia de seguridad al día\.)?$/.exec(es);
  if (m) {
    const motivo = dentro(m[1]);
    if (motivo === undefined) return undefined;
    return t("Conviene vigilarlo: {motivo}", { motivo }) + (m[2] ? ` ${t("Ten una copia de seguridad al día.")}` : "");
  }
  m = /^El disco puede fallar pronto: (.+) Copia ya lo importante y planea reemplazarlo\.$/.exec(es);
  if (m) {
    const motivo = dentro(m[1]);
    return motivo === undefined ? undefined : t("El disco puede fallar pronto: {motivo} Copia ya lo importante y planea reemplazarlo.", { motivo });
  }
  // "Para ver A, B y C hay que abrir…": each part looked up, joined again.
  m = /^Para ver (.+) hay que abrir Quorvane como administrador\.$/.exec(es);
  if (m) {
    const partes = m[1].split(/, | y /).map((x) => lookup_text(x));
    if (partes.some((x) => x === undefined)) return undefined;
    const y = t(" y ");
    const lista = partes.length > 1 ? `${partes.slice(0, -1).join(", ")}${y}${partes[partes.length - 1]}` : partes[0]!;
    return t("Para ver {que} hay que abrir Quorvane como administrador.", { que: lista });
  }
  return lookup_by_sentence(es);
}

// An SSD's remaining-life note: the backend writes Spanish and English; the
// other languages build it again from its figures, as the backend does.
export function remaining_life_note(v: RemainingLife): string {
  if (interface_language() === "es" || interface_language() === "en" || !v.nota.startsWith("Al ritmo")) return pick_text(v.nota, v.nota_en);
  const anios = (y: number) => (y > 50 ? t("más de 50") : format_number(y, y < 10 ? 1 : 0));
  const valores = { horas: format_integer(v.horas_uso), anios: anios(v.anios_8h), siempre: anios(v.anios_24h) };
  const partes = [
    v.al_menos
      ? t("Al ritmo de uso actual le quedan más de {horas} horas de uso: {anios} años si la PC está encendida 8 horas por día ({siempre} si está siempre encendida).", valores)
      : t("Al ritmo de uso actual le quedan unas {horas} horas de uso: {anios} años si la PC está encendida 8 horas por día ({siempre} si está siempre encendida).", valores),
  ];
  if (typeof v.tb_por_escribir === "number") {
    const tb = v.tb_por_escribir < 10 ? format_number(v.tb_por_escribir, 1) : format_integer(Math.round(v.tb_por_escribir));
    partes.push(v.al_menos ? t("Se pueden escribir más de {tb} TB más.", { tb }) : t("Se pueden escribir unas {tb} TB más.", { tb }));
  }
  return partes.join(interface_language() === "ja" || interface_language() === "zh" ? "" : " ");
}

// A whole disk's capacity as its maker and the disk's note give it, in
// powers of 1000 ("2,00 TB", "17,2 GB"), so the two never disagree.
export function disk_capacity_text(bytes: number): string {
  const b = Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  if (b < 1000) return `${format_integer(b)} B`;
  const unidades = ["KB", "MB", "GB", "TB", "PB"];
  let x = b / 1000;
  let u = 0;
  while (x >= 1000 && u + 1 < unidades.length) {
    x /= 1000;
    u++;
  }
  return `${format_number(x, x < 10 ? 2 : x < 100 ? 1 : 0)} ${unidades[u]}`;
}

// The disk's note ("Disco duro SATA de 2,00 TB, 7.200 RPM. Tiene Windows.")
// in the interface's language: the backend writes Spanish and English; the
// other languages build it again from the same fields.
export function disk_note_text(d: PhysicalDisk): string {
  if (interface_language() === "es" || interface_language() === "en") return pick_text(d.nota, d.nota_en);
  const carriles = d.pcie_carriles ? ` x${d.pcie_carriles}` : "";
  const giro = d.rpm ? `, ${format_integer(d.rpm)} RPM` : "";
  const partes = [t("{clase} de {tam}{giro}.", { clase: disk_class_text(d.clase, d.clase_en) + carriles, tam: disk_capacity_text(d.tamano), giro })];
  if (d.es_sistema) partes.push(t("Tiene Windows."));
  if (d.pcie_generacion && d.pcie_generacion_max && d.pcie_generacion_max > d.pcie_generacion)
    partes.push(t("El enlace funciona en PCIe {g}.0 aunque el disco o la ranura admiten {gm}.0.", { g: d.pcie_generacion, gm: d.pcie_generacion_max }));
  if (d.sata_gbps && d.sata_gbps_max && d.sata_gbps_max > d.sata_gbps)
    partes.push(t("Admite SATA de {max} Gb/s pero está conectado a {gs} Gb/s (puerto o cable más lento).", { max: format_number(d.sata_gbps_max, 1), gs: format_number(d.sata_gbps, 1) }));
  return partes.join(interface_language() === "ja" || interface_language() === "zh" ? "" : " ");
}
