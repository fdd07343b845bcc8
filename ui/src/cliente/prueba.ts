// Preview mode: the answers of every command when the page is opened outside
// the shell, from "/__prueba.json", "/__salud.json" and a little state kept
// in the page's memory.
import { translate_text } from "../textos/idioma";
import type { Accion, Ajustes, AlertSettingsView, Aspecto, Hallazgo, Inicio, Item, NodoVista, Progreso, Resumen } from "./tipos";
import type { DiskHealthResult, PhysicalDisk, SlownessDiagnosis, SpeedTestAnswer } from "./tipos_salud";

export const PARA_SIEMPRE = 4102444800;

export interface DocumentoPrueba {
  inicio: Inicio;
  aspectos?: Aspecto[];
  resumen: Resumen;
  arbol?: Record<string, NodoVista[]>;
}

const espera = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));
const copia = <T>(v: T): T => structuredClone(v);
const registrar = (orden: string, args: object) => console.info("Quorvane (vista previa):", orden, args);

let documento: DocumentoPrueba | null = null;
let pidiendo: Promise<DocumentoPrueba> | null = null;

export function preview_document(): Promise<DocumentoPrueba> {
  if (documento) return Promise.resolve(documento);
  if (!pidiendo) {
    pidiendo = fetch("/__prueba.json", { cache: "no-store" })
      .then(async (r) => {
        if (!r.ok) throw new Error(`/__prueba.json: HTTP ${r.status}`);
        const d = (await r.json()) as DocumentoPrueba;
        if (!d || typeof d !== "object" || !d.inicio || !d.resumen) throw new Error("/__prueba.json: forma inesperada");
        documento = d;
        estado.hallazgos = completar_hallazgos(d.resumen.hallazgos ?? []);
        estado.anteriores = [1, 2, 3, 4, 5].map((k) => ({
          ...copia(d.resumen),
          registro_id: 100 - k,
          fecha: (d.resumen.fecha ?? Math.floor(Date.now() / 1000)) - k * 7 * 86400,
        }));
        return d;
      })
      .finally(() => {
        pidiendo = null;
      });
  }
  return pidiendo;
}

let salud: Promise<{ fisicos: PhysicalDisk[]; salud: Record<string, DiskHealthResult> }> | null = null;
export function health_preview_document() {
  salud ??= fetch("/__salud.json", { cache: "no-store" })
    .then((r) => (r.ok ? r.json() : Promise.reject(new Error(String(r.status)))))
    .then((d) => ({ fisicos: Array.isArray(d?.fisicos) ? d.fisicos : [], salud: d?.salud ?? {} }))
    .catch(() => ({ fisicos: [], salud: {} }));
  return salud;
}

// Answers of the speed test and the diagnosis, recorded from the program.
let velocidad: Promise<{ medir_velocidad: SpeedTestAnswer | null; diagnosticar_disco: SlownessDiagnosis | null }> | null = null;
export function speed_preview_document() {
  velocidad ??= fetch("/__velocidad.json", { cache: "no-store" })
    .then((r) => (r.ok ? r.json() : Promise.reject(new Error(String(r.status)))))
    .catch(() => ({ medir_velocidad: null, diagnosticar_disco: null }));
  return velocidad;
}

const MUESTRAS: [string, string, string, string][] = [
  ["modelos_ia", "Modelos de IA descargados", "revisar", "papelera"],
  ["modelos_ollama", "Modelos de Ollama", "revisar", "ollama"],
  ["drivers_viejos", "Controladores viejos", "revisar", "drivers"],
  ["videos_achicables", "Videos que se pueden achicar", "revisar", "comprimir_video"],
  ["carpetas_frias", "Carpetas que no abres hace mucho", "revisar", "archivar"],
];

function completar_hallazgos(lista: Hallazgo[]): Hallazgo[] {
  const salida = copia(lista);
  MUESTRAS.forEach(([regla, titulo, riesgo, accion], i) => {
    if (salida.some((h) => (h.regla ?? h.id) === regla)) return;
    const local = (i + 2) * 1_500_000_000;
    salida.push({
      id: regla,
      regla,
      titulo,
      explicacion: "",
      detalle: "",
      grupo: "",
      riesgo,
      accion,
      boton: accion === "nube" ? "Dejar sólo en la nube" : accion === "archivar" ? "Archivar" : "Mandar a la papelera",
      contexto: null,
      local,
      bytes: local,
      items: [{ ruta: `C:\\Prueba\\${regla}`, bytes: local, local, modificado: 0, nota: null, que_es: null, hasta: null }],
      pospuestos: [],
    });
  });
  return salida;
}

function sumar(h: Hallazgo): Hallazgo {
  h.local = h.items.reduce((s, x) => s + (x.local ?? 0), 0);
  h.bytes = h.items.reduce((s, x) => s + (x.bytes ?? x.local ?? 0), 0);
  return h;
}

export const estado = {
  hallazgos: [] as Hallazgo[],
  historial: [] as Accion[],
  anteriores: [] as Resumen[],
  reglas: { ignorar: [] as string[], limpiar_semanal: [] as string[] },
  alertas: {
    config: {
      telegram: false,
      telegram_chat: "",
      correo: false,
      smtp_servidor: "",
      smtp_puerto: 587,
      smtp_usuario: "",
      smtp_para: "",
      avisar_salud: true,
      avisar_espacio: true,
      avisar_calor: true,
      avisar_crecimiento: false,
    },
    hay_token: false,
    hay_clave: false,
    guardado: "",
  } as AlertSettingsView,
  tecnico: { nombre: "", contacto: "", logo: "", portatil: "" },
  copias: new Map<string, string>(),
  pcie: true,
  parar_analisis: false,
  parar_velocidad: false,
  parar_accion: false,
  pausa_mover: false,
  pausa_carpeta: -1,
};

// Settings of the preview.
const CLAVE_AJUSTES = "quorvane.ajustes-prueba";
export const AJUSTES_PRUEBA: Ajustes = {
  solo_mirar: false,
  programado: "nunca",
  hora: "13:00",
  aviso_libre_pct: 10,
  aviso_crece_gb: 5,
  limpieza_auto: false,
  limpieza_auto_reglas: ["temp_usuario", "informes_errores", "descargas_incompletas", "volcados"],
  seleccion: [],
  excluidas: [],
  apagados: ["fotos_parecidas"],
  clic_derecho: false,
  idioma: "es",
  guia_vista: false,
  anclar_visto: false,
  rapido: true,
  rapido_elegido: false,
  repetidos_mb: 20,
};
let ultimo_guardado: Ajustes | null = null;

export function obtener_ajustes(): Ajustes {
  let guardado: unknown = null;
  try {
    const texto = localStorage.getItem(CLAVE_AJUSTES);
    if (texto) guardado = JSON.parse(texto);
  } catch {
    return copia(ultimo_guardado ?? AJUSTES_PRUEBA);
  }
  return { ...AJUSTES_PRUEBA, ...(guardado && typeof guardado === "object" ? guardado : {}) };
}

export function guardar_ajustes(nuevos: Ajustes): Ajustes {
  ultimo_guardado = copia(nuevos);
  try {
    localStorage.setItem(CLAVE_AJUSTES, JSON.stringify(nuevos));
  } catch {
    // storage refused: the page's copy still answers
  }
  return copia(nuevos);
}

// The simulated analysis: 9 s of progress records, then the summary.
const FASES: [string, number][] = [
  ["preparando", 0],
  ["recorriendo", 0.03],
  ["lugares", 0.6],
  ["repetidos", 0.75],
  ["armando", 0.92],
  ["guardando", 0.97],
];

export async function analizar(
  raices: string[],
  al_progreso: (p: Progreso) => void,
  al_terminar: (r: Resumen) => void,
): Promise<() => void> {
  const d = await preview_document();
  estado.parar_analisis = false;
  const inicio = Date.now();
  const DURA = 9000;
  const r = d.resumen;
  const hallazgos = estado.hallazgos;
  let reloj: ReturnType<typeof setInterval> | null = null;
  const paso = () => {
    const seg = (Date.now() - inicio) / 1000;
    const f = Math.min(1, (Date.now() - inicio) / DURA);
    const alcanzadas = FASES.filter(([, desde]) => f >= desde);
    const fase = alcanzadas[alcanzadas.length - 1][0];
    al_progreso({
      archivos: Math.round((r.archivos ?? 0) * f),
      bytes: Math.round((r.bytes ?? 0) * f),
      carpetas: Math.round((r.carpetas ?? 0) * f),
      actual: r.raices?.[0]?.ruta ?? raices[0] ?? "",
      segundos: seg,
      raices: (r.raices ?? []).map((x, i) => {
        const fb = Math.min(1, 1.3 * f * (1 + 0.5 * i));
        return {
          ruta: x.ruta,
          bytes: Math.round(x.tam * fb),
          archivos: Math.round(x.archivos * Math.min(1, 1.3 * f)),
          estimado: x.tam,
          terminada: fb >= 1,
        };
      }),
      encontrado: hallazgos
        .filter((_, i) => i / Math.max(1, hallazgos.length) <= 1.4 * f)
        .map((h) => ({
          id: h.regla ?? h.id,
          titulo: h.titulo,
          riesgo: h.riesgo,
          bytes: h.local * f,
          cantidad: Math.ceil(h.items.length * f),
        }))
        .sort((a, b) => b.bytes - a.bytes),
      fase,
      fases: alcanzadas.map(([codigo, desde]) => ({ codigo, segundos: desde * 9 })),
      fase_hechos: fase === "lugares" ? Math.round(25 * f) : fase === "repetidos" ? Math.round(7e9 * f) : 0,
      fase_total: fase === "lugares" ? 25 : fase === "repetidos" ? 7e9 : 0,
      fase_detalle: fase === "lugares" ? ["C:\\Users\\Prueba\\AppData", "C:\\Windows\\Temp"] : [],
    });
    if (f >= 1 || estado.parar_analisis) {
      if (reloj) clearInterval(reloj);
      reloj = null;
      al_terminar({ ...copia(r), hallazgos: copia(hallazgos), cancelado: f < 1, segundos: seg });
    }
  };
  reloj = setInterval(paso, 250);
  return () => {
    if (reloj) clearInterval(reloj);
    reloj = null;
  };
}

export async function aplicar(
  id: string,
  rutas: string[],
  al_avance?: (a: unknown) => void,
): Promise<unknown> {
  estado.parar_accion = false;
  const h = estado.hallazgos.find((x) => x.id === id);
  if (!h) throw new Error(translate_text("En la vista previa no se puede cambiar."));
  const hechos: Item[] = [];
  const de = h.items.filter((x) => rutas.includes(x.ruta));
  const bytes_total = de.reduce((s, x) => s + (x.local ?? 0), 0);
  let bytes_hechos = 0;
  for (const [i, ruta] of rutas.entries()) {
    if (estado.parar_accion) break;
    if (al_avance) {
      await espera(((600 * rutas.length) / rutas.length) * (0.5 + ((i * 7919) % 10) / 10));
      bytes_hechos += h.items.find((x) => x.ruta === ruta)?.local ?? 0;
      al_avance({ hechos: i + 1, total: rutas.length, bytes: bytes_hechos, bytes_total, actual: ruta, tipica: 3000, disco: "SSD NVMe" });
    }
    const item = h.items.find((x) => x.ruta === ruta);
    if (item) hechos.push(item);
  }
  h.items = h.items.filter((x) => !hechos.includes(x));
  sumar(h);
  const bytes = hechos.reduce((s, x) => s + (x.local ?? 0), 0);
  const entrada: Accion = {
    id: estado.historial.length + 1,
    fecha: Math.floor(Date.now() / 1000),
    titulo: h.titulo,
    tipo: h.accion,
    items: hechos.map((x) => ({ ruta: x.ruta, bytes: x.local })),
    bytes,
    fallidos: [],
    deshecha: false,
    se_puede_deshacer: h.accion !== "vaciar",
    regla: h.regla ?? "",
  };
  estado.historial.unshift(entrada);
  return {
    resultado: { hechos: hechos.length, bytes, fallidos: [], accion: entrada, cancelado: hechos.length < rutas.length },
    hallazgo: copia(h),
  };
}

export function mover_entre(id: string, rutas: string[], hasta: number | null): Hallazgo {
  const h = estado.hallazgos.find((x) => x.id === id);
  if (!h) throw new Error(translate_text("En la vista previa no se puede cambiar."));
  h.pospuestos ??= [];
  if (hasta !== null) {
    const van = h.items.filter((x) => rutas.includes(x.ruta));
    h.items = h.items.filter((x) => !rutas.includes(x.ruta));
    h.pospuestos.push(...van.map((x) => ({ ...x, hasta })));
  } else {
    const vuelven = h.pospuestos.filter((x) => rutas.includes(x.ruta));
    h.pospuestos = h.pospuestos.filter((x) => !rutas.includes(x.ruta));
    h.items.push(...vuelven.map((x) => ({ ...x, hasta: null })));
    h.items.sort((a, b) => (b.local ?? 0) - (a.local ?? 0));
  }
  return copia(sumar(h));
}

export async function pasos_de_avance(
  al_avance: ((a: unknown) => void) | undefined,
  pasos: number,
  ms: number,
  forma: (i: number) => unknown,
): Promise<boolean> {
  for (let i = 0; i <= pasos; i++) {
    if (estado.parar_accion) return false;
    al_avance?.(forma(i));
    await espera(ms);
  }
  return true;
}

export { espera, registrar, copia };

// Browsing and searching the preview's tree and large files.
const hoja = (ruta: string) => ruta.slice(ruta.lastIndexOf("\\") + 1);

export async function buscar_en_arbol(texto: string) {
  const q = texto.trim().toLowerCase();
  if ([...q].length < 2) return [];
  const d = await preview_document();
  const nodos = Object.values(d.arbol ?? {}).flat() as { id: number; nombre: string; ruta: string; tam: number; archivos: number }[];
  return nodos
    .filter((n) => n.nombre.toLowerCase().includes(q))
    .sort((a, b) => b.tam - a.tam)
    .slice(0, 200)
    .map((n) => ({ id: n.id, nombre: n.nombre, ruta: n.ruta, tam: n.tam, archivos: n.archivos }));
}

// The same words as the real search: names, "*.ext" and ">size unit".
export async function buscar_archivos(texto: string) {
  const palabras = texto.toLowerCase().replace(/> /g, ">").split(/\s+/).filter(Boolean);
  const nombres: string[] = [];
  const ext: string[] = [];
  let minimo = 0;
  for (let i = 0; i < palabras.length; i++) {
    const w = palabras[i];
    if (w.length >= 2 && w.startsWith("*.")) ext.push(w.slice(2).replace(/,+$/, ""));
    else if (w.startsWith(">")) {
      const m = /^>([\d.,]*)(.*)$/.exec(w)!;
      let unidad = m[2];
      if (!unidad && ["kb", "mb", "gb", "tb"].includes(palabras[i + 1] ?? "")) unidad = palabras[++i];
      const f = { kb: 1024, gb: 1024 ** 3, tb: 1024 ** 4 }[unidad] ?? 1024 ** 2;
      minimo = (parseFloat(m[1].replace(/,/g, ".")) || 0) * f;
    } else nombres.push(w);
  }
  if (!nombres.length && !ext.length && minimo === 0) return [];
  const d = await preview_document();
  const grandes = ((d.resumen as { grandes?: { ruta: string; bytes: number; modificado: number }[] }).grandes ?? []).filter((g) => g.bytes >= 1_048_576);
  return grandes
    .filter((g) => {
      const n = hoja(g.ruta).toLowerCase();
      return g.bytes >= minimo && (!ext.length || ext.some((e) => n.endsWith("." + e))) && nombres.every((x) => n.includes(x));
    })
    .sort((a, b) => b.bytes - a.bytes)
    .slice(0, 200)
    .map((g) => ({ ruta: g.ruta, nombre: hoja(g.ruta), tam: g.bytes, modificado: g.modificado }));
}

export function archivos_carpeta(ruta: string) {
  const base = ruta.replace(/\\+$/, "");
  const nombres = ["informe.pdf", "foto.jpg", "notas.txt", "instalador.exe", "datos.csv", "video.mp4", "copia.bak", "lista.json"];
  const archivos = Array.from({ length: 14 }, (_, i) => {
    const bytes = (14 - i) * 37_000_000;
    return {
      nombre: `${i + 1}-${nombres[i % nombres.length]}`,
      ruta: `${base}\\${i + 1}-${nombres[i % nombres.length]}`,
      bytes,
      local: i === 3 ? 0 : bytes,
      modificado: Math.floor(Date.now() / 1000) - i * 86400 * 9,
    };
  });
  return { archivos, total: archivos.length, bytes: archivos.reduce((s, a) => s + a.bytes, 0) };
}

export function vista_previa(ruta: string) {
  const ext = ruta.toLowerCase().slice(ruta.lastIndexOf(".") + 1);
  if (["txt", "csv", "log", "json", "md"].includes(ext))
    return { tipo: "texto", datos: `Vista previa de ${hoja(ruta)}\n\nLas primeras líneas del archivo aparecen aquí.\nשורה בעברית · 行 · línea con acentos` };
  if (ruta.toLowerCase().includes("onedrive")) return { tipo: "nube", datos: "" };
  if (["png", "jpg", "jpeg", "gif", "bmp", "webp"].includes(ext))
    return { tipo: "imagen", datos: "data:image/gif;base64,R0lGODlhAQABAIABAA9rV////yH5BAEKAAEALAAAAAABAAEAAAICRAEAOw==" };
  return { tipo: "ninguna", datos: "" };
}

export function que_es_carpeta(nombre: string) {
  return nombre.toLowerCase() === ".vscode"
    ? { conocida: true, que_es: "Ajustes de Visual Studio Code", se_puede_borrar: "con_cuidado", explicacion: "En un proyecto guarda cómo se abre y se depura.", de_regla: false, duenio: null, duenio_ruta: null, pariente: null, pariente_que_es: null }
    : { conocida: false, que_es: "", se_puede_borrar: "", explicacion: "", de_regla: false, duenio: "FooSoft", duenio_ruta: "C:\\Users\\prueba\\AppData\\Local\\FooSoft", pariente: null, pariente_que_es: null };
}

// The weekly-cleanable caches of the preview.
export const CACHES_PRUEBA = [
  { ruta: "C:\\Users\\prueba\\AppData\\Local\\npm-cache", titulo: "Cachés de programación", regla: "cache_programacion" },
  { ruta: "C:\\Users\\prueba\\AppData\\Local\\Temp", titulo: "Archivos temporales", regla: "temp_usuario" },
];
