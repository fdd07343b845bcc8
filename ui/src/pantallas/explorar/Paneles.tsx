// Explorar's panels around the map: the figures of the shown folder, the
// path, the view and filter bar, and the four charts.
import type { Disco, NodoVista } from "../../cliente/tipos";
import { t } from "../../textos/idioma";
import { format_integer, format_percent, format_size_text, plural_text } from "../../textos/formatos";
import { is_drive_root, path_base_name } from "../../textos/rutas";
import { Anillo, Barras } from "../comunes/Graficos";
import { EDADES, SIN_FILTROS, TAMANOS, type Filtros, type Grande } from "./logica";

export type VistaExplorar = "mapa" | "carpetas" | "archivos" | "sueltos";

export function Figuras(p: {
  actual: NodoVista | null;
  disco: Disco | undefined;
  tam: number;
  archivos: number;
  lugares: number;
  subcarpetas: number;
  nube: number;
}) {
  const { actual, disco } = p;
  return (
    <div className="figuras">
      <div className="figura">
        <span className="rotulo-figura">{actual ? t("Esta carpeta") : t("Total analizado")}</span>
        <b className="cifra">{format_size_text(p.tam)}</b>
        <span className="ayuda">
          {actual
            ? disco && disco.total > 0
              ? t("{pct} del disco {letra}", { pct: format_percent(p.tam / disco.total), letra: disco.letra })
              : ""
            : plural_text(p.lugares, "{n} lugar", "{n} lugares")}
        </span>
      </div>
      <div className="figura">
        <span className="rotulo-figura">{t("Archivos")}</span>
        <b className="cifra">{format_integer(p.archivos)}</b>
        <span className="ayuda">{plural_text(p.subcarpetas, "{n} subcarpeta", "{n} subcarpetas")}</span>
      </div>
      <div className="figura">
        <span className="rotulo-figura">{t("Sólo en la nube")}</span>
        <b className="cifra">{format_size_text(p.nube)}</b>
        <span className="ayuda">{t("no ocupa este disco")}</span>
      </div>
      {actual && disco && is_drive_root(actual.ruta) && (
        <div className="figura" title={t("Lo que Windows informa como usado menos lo que se pudo recorrer: archivos del sistema protegidos, puntos de restauración, la papelera y carpetas sin permiso.")}>
          <span className="rotulo-figura">{t("Sin poder leer")}</span>
          <b className="cifra">{format_size_text(Math.max(0, disco.total - disco.libre - actual.local))}</b>
          <span className="ayuda">{t("sistema, restauración y papelera")}</span>
        </div>
      )}
    </div>
  );
}

export function Migas({ camino, ir, volver }: { camino: NodoVista[]; ir: (camino: NodoVista[]) => void; volver: () => void }) {
  return (
    <nav className="migas" aria-label={t("Carpetas")}>
      <button type="button" className="boton chico" onClick={volver} disabled={!camino.length} title={t("Volver a la carpeta anterior (Retroceso)")}>
        ← {t("Volver")}
      </button>
      <ol>
        <li>
          <button type="button" className="miga" onClick={() => ir([])} aria-current={camino.length === 0 ? "location" : undefined}>
            {t("Todo lo analizado")}
          </button>
        </li>
        {camino.map((n, i) => (
          <li key={`${i}:${n.ruta}`}>
            <button type="button" className="miga nombre-largo" onClick={() => ir(camino.slice(0, i + 1))} aria-current={i === camino.length - 1 ? "location" : undefined}>
              {i === 0 ? n.ruta : n.nombre}
            </button>
          </li>
        ))}
      </ol>
    </nav>
  );
}

export function BarraFiltros(p: {
  vistas: [VistaExplorar, string][];
  vista: VistaExplorar;
  elegir_vista: (v: VistaExplorar) => void;
  filtros: Filtros;
  poner_filtros: (f: Filtros) => void;
  nombre: string;
  poner_nombre: (texto: string) => void;
}) {
  const { filtros, vista } = p;
  const hay_filtros = filtros.tipo !== null || filtros.edad !== null || filtros.tamano !== null;
  const rotulo = vista === "archivos" ? t("Buscar por nombre o extensión") : t("Buscar carpeta");
  return (
    <div className="barra-filtros">
      <div className="chips" role="group" aria-label={t("Vista")}>
        {p.vistas.map(([v, texto]) => (
          <button key={v} type="button" className={`chip${vista === v ? " on" : ""}`} aria-pressed={vista === v} onClick={() => p.elegir_vista(v)}>
            {texto}
          </button>
        ))}
      </div>
      {hay_filtros && (
        <div className="chips">
          {filtros.tipo !== null && (
            <button type="button" className="chip filtro" onClick={() => p.poner_filtros({ ...filtros, tipo: null })}>
              {t("Tipo: {tipo}", { tipo: t(filtros.tipo) })} ×
            </button>
          )}
          {filtros.edad !== null && (
            <button type="button" className="chip filtro" onClick={() => p.poner_filtros({ ...filtros, edad: null })}>
              {t(filtros.edad)} ×
            </button>
          )}
          {filtros.tamano !== null && (
            <button type="button" className="chip filtro" onClick={() => p.poner_filtros({ ...filtros, tamano: null })}>
              {t(filtros.tamano)} ×
            </button>
          )}
          <button type="button" className="chip" onClick={() => p.poner_filtros(SIN_FILTROS)}>
            {t("Ver todo")}
          </button>
        </div>
      )}
      {(vista === "carpetas" || vista === "archivos") && (
        <input type="search" className="campo-nombre" value={p.nombre} onChange={(e) => p.poner_nombre(e.target.value)} placeholder={rotulo} aria-label={rotulo} />
      )}
    </div>
  );
}

type Cubeta = { tipo: string; bytes: number; cantidad?: number };

// Every bucket of a chart, the empty ones at zero.
const cubetas = (nombres: [string, number, number][], datos: readonly Cubeta[]) =>
  nombres.map(([c]) => {
    const x = datos.find((e) => e.tipo === c);
    return { clave: c, etiqueta: t(c), bytes: x?.bytes ?? 0, cantidad: x?.cantidad ?? 0 };
  });

export function PanelGraficos(p: {
  raiz: NodoVista | null;
  actual: NodoVista | null;
  tipos: Cubeta[];
  diez: Grande[];
  edades: Cubeta[];
  tamanos: Cubeta[];
  filtros: Filtros;
  filtrar: (parte: Partial<Filtros>) => void;
  previa: (ruta: string) => void;
}) {
  const { filtros } = p;
  const hay_filtros = filtros.tipo !== null || filtros.edad !== null || filtros.tamano !== null;
  // The analysis counts types, ages and sizes per analysed place, not per folder.
  const de_todo = p.raiz && p.actual && p.actual.ruta !== p.raiz.ruta;
  return (
    <div className="graficos">
      {de_todo && <p className="ayuda graficos-nota">{t("Tipos, antigüedad y tamaños cuentan todo {ruta}, no sólo esta carpeta.", { ruta: p.raiz!.ruta })}</p>}
      <section className="tarjeta grafico">
        <h2>{p.raiz ? t("Tipos de archivo en {ruta}", { ruta: p.raiz.ruta }) : t("Tipos de archivo")}</h2>
        <p className="ayuda">{t("Haz clic para filtrar")}</p>
        <Anillo porciones={p.tipos.map((x) => ({ clave: x.tipo, etiqueta: t(x.tipo), bytes: x.bytes }))} elegida={filtros.tipo} elegir={(tipo) => p.filtrar({ tipo })} />
      </section>
      <section className="tarjeta grafico">
        <h2>{p.actual ? t("Los archivos más grandes de esta carpeta") : t("Los archivos más grandes")}</h2>
        <p className="ayuda">{t("Haz clic para filtrar")}</p>
        {p.diez.length ? (
          <Barras barras={p.diez.map((g) => ({ clave: g.ruta, etiqueta: path_base_name(g.ruta), bytes: g.bytes }))} elegir={p.previa} />
        ) : (
          <p className="ayuda">
            {hay_filtros
              ? t("No hay archivos grandes aquí con estos filtros.")
              : p.actual
                ? t("Ninguno de los archivos más grandes del análisis está en esta carpeta. Los suyos están en \"Archivos de esta carpeta\" y en sus subcarpetas.")
                : t("No hay archivos grandes aquí.")}
          </p>
        )}
      </section>
      <section className="tarjeta grafico">
        <h2>{p.raiz ? t("Antigüedad en {ruta} (última modificación)", { ruta: p.raiz.ruta }) : t("Antigüedad (última modificación)")}</h2>
        <p className="ayuda">{t("Haz clic para filtrar")}</p>
        <Barras conteo barras={cubetas(EDADES, p.edades)} elegida={filtros.edad} elegir={(edad) => p.filtrar({ edad })} />
      </section>
      <section className="tarjeta grafico">
        <h2>{p.raiz ? t("Archivos según su tamaño en {ruta}", { ruta: p.raiz.ruta }) : t("Archivos según su tamaño")}</h2>
        <p className="ayuda">{t("Haz clic para filtrar")}</p>
        <Barras conteo barras={cubetas(TAMANOS, p.tamanos)} elegida={filtros.tamano} elegir={(tamano) => p.filtrar({ tamano })} />
      </section>
    </div>
  );
}
