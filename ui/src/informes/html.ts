// The two printable HTML reports: the space report of an analysis and the
// customer report. File names, titles and every other text of an analysis
// are outside input: each goes through escape_html and sits in a <bdi>, so
// markup stays text and a right-to-left mark cannot reorder the words
// around it (nor, shown by its code, the name itself). The page's own policy lets only its one print script run.
import type { Accion, Disco, HallazgoTecnico, InfoEquipo, RegistroTecnico, Resumen, ResumenTecnico } from "../cliente/tipos";
import { interface_language, interface_locale, pick_text, t } from "../textos/idioma";
import { format_date, format_date_time, format_integer, format_size_text } from "../textos/formatos";

export function escape_html(texto: string): string {
  return texto.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

// Embedding, override and isolate controls would let a name like
// "foto\u202Egpj.exe" print as "fotoexe.jpg": they are shown by their code.
const CONTROLES_BIDI = /[\u202A-\u202E\u2066-\u2069]/g;
export const show_bidi_controls = (texto: string): string =>
  texto.replace(CONTROLES_BIDI, (c) => `[U+${c.codePointAt(0)!.toString(16).toUpperCase()}]`);

// An outside text as it goes into the page.
const fuera = (v: unknown): string =>
  `<bdi>${escape_html(show_bidi_controls(typeof v === "string" ? v : v === null || v === undefined ? "" : String(v)))}</bdi>`;
// A fixed text of ours, translated.
const txt = (clave: string, valores?: Record<string, string | number>) => escape_html(t(clave, valores));

export const PRINT_SCRIPT = 'window.addEventListener("load",function(){setTimeout(function(){window.print()},400)});';
// SHA-256 of PRINT_SCRIPT, for the page's script-src.
export const PRINT_SCRIPT_HASH = "sha256-af6YrWAZSGEWkrTYGSRvDF9JZ0QUr3yqXtl64KIV190=";
const POLITICA = `default-src 'none'; img-src data:; style-src 'unsafe-inline'; script-src '${PRINT_SCRIPT_HASH}'; base-uri 'none'; form-action 'none'`;

export const report_stylesheet = `
body{font:14px/1.5 "Segoe UI",system-ui,sans-serif;color:#18171b;max-width:900px;margin:40px auto 0;padding:0 24px}
h1{font-size:26px;margin:8px 0 4px}
h2{font-size:15px;text-transform:uppercase;letter-spacing:.1em;color:#7c7770;margin:28px 0 8px}
.marca{display:flex;align-items:center;gap:10px;font-weight:bold;font-size:16px;color:#0f6b57}
.insignia{display:inline-flex;align-items:center;justify-content:center;width:28px;height:28px;border-radius:8px;background:#0f6b57;color:#fff}
.cifras{display:grid;grid-template-columns:repeat(3,1fr);gap:12px;margin-top:16px}
.cifra{border:1px solid #e3e1db;border-radius:12px;padding:12px}
.cifra .etiqueta{font-size:11px;text-transform:uppercase;color:#8b8680}
.cifra .valor{font-size:22px}
table{width:100%;border-collapse:collapse}
td,th{padding:8px 6px;border-bottom:1px solid #eeece7;vertical-align:top;text-align:left}
small{display:block;font-size:12px;color:#5d5953}
.num{text-align:right;white-space:nowrap;font-variant-numeric:tabular-nums}
.barra{width:28%}
.barra i{display:block;height:8px;width:0;border-radius:4px;background:#0f6b57}
.punto{display:inline-block;width:8px;height:8px;border-radius:50%;margin-right:8px}
.punto.seguro,.punto.bien{background:#17794c}
.punto.revisar,.punto.cuidado,.punto.atencion,.punto.falla{background:#9a6106}
footer{font-size:12px;color:#8b8680;margin-top:32px}
@media print{body{margin:0}}
`;

// Size texts of the space report: at most one decimal for GB and TB, none below.
export function space_size_text(bytes: number): string {
  const unidades = ["bytes", "KB", "MB", "GB", "TB"];
  let v = Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  let u = 0;
  while (v >= 1024 && u < unidades.length - 1) {
    v /= 1024;
    u++;
  }
  const f = new Intl.NumberFormat(interface_locale(), { maximumFractionDigits: u >= 3 ? 1 : 0 });
  return `${f.format(v)} ${unidades[u]}`;
}

const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const cadena = (v: unknown): string => (typeof v === "string" ? v : "");

// A bar's width: one decimal, kept inside 0..100; none when it is not a number.
function barra(fraccion: number): string {
  if (!Number.isFinite(fraccion)) return `<td class="barra"><i></i></td>`;
  const p = Math.min(100, Math.max(0, fraccion * 100));
  return `<td class="barra"><i style="width:${p.toFixed(1)}%"></i></td>`;
}

const clase_riesgo = (r: unknown) => (r === "seguro" || r === "revisar" || r === "cuidado" ? ` ${r}` : "");
const punto = (clase: string) => `<span class="punto${clase}"></span>`;

function pagina(titulo: string, estilo: string, cuerpo: string): string {
  return (
    `<!DOCTYPE html>\n<html lang="${escape_html(interface_language())}"><head><meta charset="utf-8">` +
    `<meta http-equiv="Content-Security-Policy" content="${POLITICA}">` +
    `<meta name="viewport" content="width=device-width,initial-scale=1">` +
    `<title>${titulo}</title><style>${report_stylesheet}${estilo}</style></head><body>` +
    cuerpo +
    `<footer>${txt('Hecho con Quorvane. Para guardarlo como PDF: Imprimir > "Guardar como PDF".')}</footer>` +
    `<script>${PRINT_SCRIPT}</script></body></html>`
  );
}

const MARCA = `<div class="marca"><span class="insignia">Q</span>Quorvane</div>`;

function etiqueta_disco(d: Partial<Disco>): string {
  const et = cadena(d.etiqueta);
  return et ? `${fuera(et)} (${fuera(d.letra)})` : escape_html(t("Disco {letra}", { letra: cadena(d.letra) }));
}

const libres_de = (libre: string, total: string) => txt("{libre} libres de {total}", { libre, total });

interface Contado {
  titulo: unknown;
  explicacion: unknown;
  riesgo: unknown;
  accion: unknown;
  local: number;
  cantidad: number;
}

export function space_report_html(resumen: Resumen, ahora: Date = new Date()): string {
  const cuando = format_date_time(Math.floor(ahora.getTime() / 1000));
  const contados: Contado[] = (Array.isArray(resumen.hallazgos) ? resumen.hallazgos : [])
    .filter((h) => h && Array.isArray(h.items) && h.items.length > 0)
    .map((h) => ({ titulo: h.titulo, explicacion: h.explicacion, riesgo: h.riesgo, accion: h.accion, local: num(h.local), cantidad: h.items.length }));
  const seguro = contados.filter((h) => h.riesgo === "seguro").reduce((s, h) => s + h.local, 0);
  const revisar = contados.filter((h) => h.riesgo !== "seguro" && h.accion !== "abrir").reduce((s, h) => s + h.local, 0);
  const tope = contados.reduce((m, h) => Math.max(m, h.local), 1);
  const raices = (Array.isArray(resumen.raices) ? resumen.raices : []).map((r) => fuera(r?.ruta)).join(", ");
  const cifra = (etiqueta: string, bytes: number) =>
    `<div class="cifra"><div class="etiqueta">${txt(etiqueta)}</div><div class="valor">${escape_html(space_size_text(bytes))}</div></div>`;
  const filas = contados
    .map(
      (h) =>
        `<tr><td>${punto(clase_riesgo(h.riesgo))}${fuera(h.titulo)}<small>${fuera(h.explicacion)}</small></td>` +
        `<td class="num">${escape_html(format_integer(h.cantidad))}</td>${barra(h.local / tope)}<td class="num">${escape_html(space_size_text(h.local))}</td></tr>`,
    )
    .join("");
  const discos = (Array.isArray(resumen.discos) ? resumen.discos : [])
    .filter((d) => d && d.clase !== "nube")
    .map((d) => {
      const total = num(d.total);
      const libre = num(d.libre);
      return (
        `<tr><td>${etiqueta_disco(d)}</td>${barra((total - libre) / total)}` +
        `<td class="num">${libres_de(space_size_text(libre), space_size_text(total))}</td></tr>`
      );
    })
    .join("");
  const cuerpo =
    MARCA +
    `<h1>${txt("Informe de espacio en disco")}</h1>` +
    `<p>${escape_html(cuando)} · ${raices}</p>` +
    `<div class="cifras">${cifra("Se recupera sin riesgo", seguro)}${cifra("Para revisar", revisar)}${cifra("Revisado", num(resumen.bytes))}</div>` +
    `<h2>${txt("Sugerencias")}</h2><table>${filas}</table>` +
    `<h2>${txt("Discos")}</h2><table>${discos}</table>`;
  return pagina(txt("Quorvane · informe {cuando}", { cuando }), "", cuerpo);
}

// ---- Customer report ----

export type TechnicianRecord = RegistroTecnico;
export type MachineInfo = InfoEquipo;
export type CustomerFinding = HallazgoTecnico;
export type CustomerReportData = ResumenTecnico;
export interface VidaRestante {
  anios_ritmo?: number | null;
  ritmo_dias?: number | null;
  horas_uso?: number | null;
  anios_8h?: number | null;
  al_menos?: boolean | null;
}
export interface HealthReport {
  estado?: string;
  veredicto?: string;
  veredicto_en?: string;
  temperatura?: number | null;
  vida_restante?: VidaRestante | null;
}
export interface PhysicalDisk {
  numero: number;
  modelo?: string;
  tamano?: number;
}

export interface CustomerReportInputs {
  tecnico: TechnicianRecord;
  equipo: MachineInfo;
  fisicos: PhysicalDisk[];
  saludes: (HealthReport | null)[];
  discos: Disco[] | null;
  historial: Accion[];
  resumen: CustomerReportData | null;
  ahora: number;
}

const LOGO_VALIDO = /^data:image\/png;base64,[A-Za-z0-9+/=]+$/;
export const usable_logo = (logo: unknown): logo is string => typeof logo === "string" && LOGO_VALIDO.test(logo);

const opcional = <T>(v: unknown, tipo: "string" | "number"): T | null => (typeof v === tipo ? (v as T) : null);

// The rule of tecnico_resumen, applied to a summary the screen already holds.
export function customer_report_data(resumen: Resumen): CustomerReportData {
  return {
    fecha: num(resumen.fecha),
    discos: Array.isArray(resumen.discos) ? resumen.discos : null,
    hallazgos: (Array.isArray(resumen.hallazgos) ? resumen.hallazgos : [])
      .filter((h) => h && typeof h === "object" && Array.isArray(h.items) && h.items.length > 0)
      .map((h) => ({
        titulo: opcional<string>(h.titulo, "string"),
        explicacion: opcional<string>(h.explicacion, "string"),
        riesgo: opcional<string>(h.riesgo, "string"),
        accion: opcional<string>(h.accion, "string"),
        local: opcional<number>(h.local, "number"),
        cantidad: h.items.length,
      })),
  };
}

const TREINTA_DIAS = 30 * 86_400;
const SIN_LIBERAR = new Set(["abrir", "config", "copiar_comando"]);

export function freed_entries(historial: readonly Accion[], ahora: number): Accion[] {
  return historial
    .filter((a) => a && !a.deshecha && num(a.bytes) > 0 && !SIN_LIBERAR.has(a.tipo) && num(a.fecha) >= ahora - TREINTA_DIAS)
    .sort((a, b) => num(b.fecha) - num(a.fecha));
}

export function recommendation_lists(datos: CustomerReportData): { seguro: CustomerFinding[]; revisar: CustomerFinding[] } {
  const mayor = (a: CustomerFinding, b: CustomerFinding) => num(b.local) - num(a.local);
  const hs = Array.isArray(datos.hallazgos) ? datos.hallazgos : [];
  return {
    seguro: hs.filter((h) => h.riesgo === "seguro" && num(h.local) > 0).sort(mayor),
    revisar: hs.filter((h) => h.riesgo !== "seguro" && h.accion !== "abrir" && num(h.local) > 0).sort(mayor).slice(0, 5),
  };
}

const anios = (n: number) => `${format_integer(n)} ${t("años")}`;

export function remaining_life_text(v: VidaRestante | null | undefined): string {
  if (!v || typeof v !== "object") return "—";
  if (typeof v.anios_ritmo === "number" && Number.isFinite(v.anios_ritmo)) {
    const a = v.anios_ritmo > 50 ? t("más de 50 años") : v.anios_ritmo < 1 ? t("menos de 1 año") : anios(v.anios_ritmo);
    return `${a} (${t("al ritmo de los últimos {n} días", { n: num(v.ritmo_dias) })})`;
  }
  if (num(v.horas_uso) <= 0) return "—";
  const a8 = num(v.anios_8h);
  const a = a8 > 50 ? t("más de 50 años") : `${v.al_menos === true ? "+" : ""}${anios(a8)}`;
  return `${a} (${t("usándolo 8 h por día")})`;
}

const ESTADOS: Record<string, string> = { bien: "Bien", atencion: "Atención", falla: "Falla" };

const ESTILO_CLIENTE = `
.cabecera{display:flex;align-items:flex-start;gap:24px;margin-bottom:24px}
.tecnico{display:flex;gap:14px;align-items:center}
.tecnico img{max-height:64px;max-width:200px;object-fit:contain}
.tecnico .nombre{display:block;font-size:17px}
.tecnico .contacto{display:block;color:#5d5953}
.fecha{margin-left:auto;text-align:right;color:#7c7770}
h3{font-size:14px}
.nota{font-size:12px;color:#7c7770}
`;

export function customer_report_html(e: CustomerReportInputs): string {
  const fecha = format_date(e.ahora);
  const nombre = e.tecnico.nombre.trim();
  const contacto = e.tecnico.contacto.trim();
  const logo = usable_logo(e.tecnico.logo);
  const izquierda =
    nombre || logo
      ? `<div class="tecnico">${logo ? `<img src="${e.tecnico.logo}" alt="Logo">` : ""}<div>` +
        (nombre ? `<b class="nombre">${fuera(nombre)}</b>` : "") +
        (contacto ? `<span class="contacto">${fuera(contacto)}</span>` : "") +
        `</div></div>`
      : MARCA;
  let cuerpo =
    `<div class="cabecera">${izquierda}<div class="fecha">${txt("Informe para el cliente")}<br>${escape_html(fecha)}</div></div>` +
    `<h1>${e.equipo.nombre ? fuera(e.equipo.nombre) : txt("Este equipo")}</h1><p>${fuera(e.equipo.sistema)}</p>`;

  cuerpo += `<h2>${txt("Salud de los discos")}</h2>`;
  if (e.fisicos.length > 0) {
    cuerpo += `<table><tr><th></th><th><small>${txt("Estado")}</small></th><th><small>${txt("Temperatura")}</small></th><th><small>${txt("Vida restante")}</small></th></tr>`;
    e.fisicos.forEach((f, i) => {
      const s = e.saludes[i] ?? null;
      const estado = s && typeof s.estado === "string" ? s.estado : "";
      const clase = estado in ESTADOS ? ` ${estado}` : "";
      const modelo = cadena(f.modelo) ? fuera(f.modelo) : txt("Disco {letra}", { letra: num(f.numero) });
      const veredicto = s ? fuera(pick_text(cadena(s.veredicto), cadena(s.veredicto_en))) : txt("No se pudo leer la salud de este disco.");
      const temp = s && typeof s.temperatura === "number" && Number.isFinite(s.temperatura) ? `${format_integer(s.temperatura)} °C` : "—";
      cuerpo +=
        `<tr><td>${punto(clase)}<b>${modelo} · ${escape_html(format_size_text(num(f.tamano)))}</b><small>${veredicto}</small></td>` +
        `<td>${txt(ESTADOS[estado] ?? "Sin datos")}</td><td class="num">${escape_html(temp)}</td>` +
        `<td>${escape_html(s ? remaining_life_text(s.vida_restante) : "—")}</td></tr>`;
    });
    cuerpo += `</table>`;
  } else {
    cuerpo += `<p>${txt("No se pudieron leer los discos de la PC.")}</p>`;
  }

  cuerpo += `<h2>${txt("Espacio")}</h2><table>`;
  for (const d of e.discos ?? []) {
    const total = num(d?.total);
    if (!d || d.clase === "nube" || total <= 0) continue;
    const libre = num(d.libre);
    cuerpo += `<tr><td>${etiqueta_disco(d)}</td>${barra((total - libre) / total)}<td class="num">${libres_de(format_size_text(libre), format_size_text(total))}</td></tr>`;
  }
  cuerpo += `</table>`;

  cuerpo += `<h2>${txt("Lo que se liberó en los últimos 30 días")}</h2>`;
  const liberadas = freed_entries(e.historial, e.ahora);
  if (liberadas.length > 0) {
    const total = liberadas.reduce((s, a) => s + num(a.bytes), 0);
    cuerpo +=
      `<div class="cifras"><div class="cifra"><div class="etiqueta">${txt("Liberado")}</div><div class="valor">${escape_html(format_size_text(total))}</div></div></div><table>` +
      liberadas
        .slice(0, 15)
        .map((a) => `<tr><td class="num">${escape_html(format_date(num(a.fecha)))}</td><td>${fuera(a.titulo)}</td><td class="num">${escape_html(format_size_text(num(a.bytes)))}</td></tr>`)
        .join("") +
      `</table>`;
  } else {
    cuerpo += `<p>${txt("En los últimos 30 días no se liberó espacio con Quorvane.")}</p>`;
  }

  cuerpo += `<h2>${txt("Lo que se recomienda")}</h2>`;
  if (!e.resumen) {
    cuerpo += `<p>${txt("Todavía no hay un análisis: analiza los discos para sumar las recomendaciones.")}</p>`;
  } else {
    const { seguro, revisar } = recommendation_lists(e.resumen);
    const tabla = (l: CustomerFinding[]) =>
      `<table>${l
        .map(
          (h) =>
            `<tr><td>${punto(clase_riesgo(h.riesgo))}${fuera(h.titulo)}<small>${fuera(h.explicacion)}</small></td><td class="num">${escape_html(format_size_text(num(h.local)))}</td></tr>`,
        )
        .join("")}</table>`;
    if (seguro.length === 0 && revisar.length === 0) {
      cuerpo += `<p>${txt("El último análisis no encontró nada para liberar.")}</p>`;
    } else {
      if (seguro.length > 0) {
        const tam = format_size_text(seguro.reduce((s, h) => s + num(h.local), 0));
        cuerpo += `<h3>${txt("Sin riesgo: se puede liberar {tam}", { tam })}</h3>${tabla(seguro)}`;
      }
      if (revisar.length > 0) cuerpo += `<h3>${txt("Para revisar con el cliente")}</h3>${tabla(revisar)}`;
      if (num(e.resumen.fecha) !== 0) cuerpo += `<p class="nota">${txt("Del análisis del {fecha}.", { fecha: format_date(num(e.resumen.fecha)) })}</p>`;
    }
  }
  const titulo = `${txt("Informe para el cliente")} · ${escape_html(cadena(e.equipo.nombre))} · ${escape_html(fecha)}`;
  return pagina(titulo, ESTILO_CLIENTE, cuerpo);
}
