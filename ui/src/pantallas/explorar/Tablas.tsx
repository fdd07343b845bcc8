// Explorar's two tables: the folders of the shown level and the large files.
import * as C from "../../cliente/comandos";
import type { Disco, NodoVista } from "../../cliente/tipos";
import { t } from "../../textos/idioma";
import { format_date, format_percent, format_size_text, plural_text } from "../../textos/formatos";
import { drive_of_path, path_base_name } from "../../textos/rutas";
import { SortableColumnHead, type Direccion } from "../../marco/widgets";
import { avisar_fallo } from "../../marco/fallos";
import { BotonMas } from "./MenuContexto";
import { MIB, carpeta_de, type Grande } from "./logica";

export type ColCarpeta = "nombre" | "tam" | "pct" | "disco" | "cambio";
export type ColArchivo = "nombre" | "modificado" | "tam" | "pct" | "disco";
type AbrirMenu = (x: number, y: number) => void;

interface Orden<C extends string> {
  orden: { columna: C; dir: Direccion };
  elegir: (c: C) => void;
}
interface Ordenada<T, C extends string> extends Orden<C> {
  lista: T[];
}

// A sortable column head.
function Cabeza<C extends string>(p: { columna: C; etiqueta: string; titulo?: string; t: Orden<C> }) {
  return (
    <SortableColumnHead columna={p.columna} etiqueta={p.etiqueta} orden={p.t.orden} elegir={p.t.elegir} titulo={p.titulo} />
  );
}

// A right click, or the menu key (which reports no pointer: the menu opens under the row).
export function al_menu(e: React.MouseEvent, abrir_menu: AbrirMenu) {
  e.preventDefault();
  e.stopPropagation();
  if (e.clientX === 0 && e.clientY === 0) {
    const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
    abrir_menu(r.left + 8, r.bottom);
  } else abrir_menu(e.clientX, e.clientY);
}

const pct_disco = (bytes: number, d: Disco | undefined) => (d && d.total > 0 ? format_percent(bytes / d.total) : "—");

export function TablaCarpetas(p: {
  tabla: Ordenada<NodoVista, ColCarpeta>;
  // The top level shows whole paths; below it, names.
  arriba: boolean;
  crece: { desde: number; filas: Map<string, number> } | null;
  tam_carpeta: number;
  mayor: number;
  sueltos: number;
  discos: Disco[];
  entrar: (n: NodoVista) => void;
  menu: (n: NodoVista, x: number, y: number) => void;
  ver_sueltos: () => void;
}) {
  const { tabla, crece } = p;
  const fecha_crece = crece?.desde ? format_date(crece.desde) : "";
  return (
    <table className="tabla-explorar">
      <thead>
        <tr>
          <Cabeza columna="nombre" etiqueta={t("Carpeta")} t={tabla} />
          <Cabeza columna="tam" etiqueta={t("Tamaño")} t={tabla} />
          <Cabeza columna="pct" etiqueta={t("% carpeta")} t={tabla} />
          <Cabeza columna="disco" etiqueta={t("% disco")} t={tabla} />
          <Cabeza
            columna="cambio"
            etiqueta={t("Cambio")}
            t={tabla}
            titulo={crece ? t("Contra el análisis del {fecha}", { fecha: fecha_crece }) : t("Aparece desde el segundo análisis")}
          />
          <th>
            <span className="oculto">{t("Abrir la carpeta")}</span>
          </th>
        </tr>
      </thead>
      <tbody>
        {tabla.lista.map((n) => {
          const cambio = crece?.filas.get(n.ruta.toLowerCase());
          const nube_n = Math.max(0, n.tam - n.local);
          return (
            <tr key={n.ruta} className="fila-clic" onClick={() => p.entrar(n)} onContextMenu={(e) => al_menu(e, (x, y) => p.menu(n, x, y))}>
              <td>
                <button type="button" className="enlace-fila nombre-largo" onClick={(e) => (e.stopPropagation(), p.entrar(n))} title={n.ruta}>
                  {p.arriba ? n.ruta : n.nombre}
                </button>
                <span className="ayuda bloque">
                  {plural_text(n.archivos, "{n} archivo", "{n} archivos")}
                  {nube_n > MIB ? ` · ${t("{tam} sólo en la nube", { tam: format_size_text(nube_n) })}` : ""}
                </span>
                <span className="barra-doble" aria-hidden="true">
                  <span className="parte-local" style={{ width: `${(Math.min(n.local, n.tam) / p.mayor) * 100}%` }} />
                  <span className="parte-nube" style={{ width: `${(nube_n / p.mayor) * 100}%` }} />
                </span>
              </td>
              <td className="cifra">{format_size_text(n.tam)}</td>
              <td className="cifra">{format_percent(p.tam_carpeta > 0 ? n.tam / p.tam_carpeta : 0)}</td>
              <td className="cifra">{pct_disco(n.tam, drive_of_path(n.ruta, p.discos))}</td>
              <td className={`cifra${cambio ? (cambio > 0 ? " crece" : " baja") : ""}`}>
                {cambio ? `${cambio > 0 ? "▲" : "▼"} ${format_size_text(Math.abs(cambio))}` : "—"}
              </td>
              <td>
                <span className="acciones-fila">
                  <BotonMas abrir={(x, y) => p.menu(n, x, y)} />
                  <button
                    type="button"
                    className="boton fantasma chico"
                    onClick={(e) => (e.stopPropagation(), void C.abrir(n.ruta).catch(avisar_fallo))}
                    title={t("Abrir la carpeta")}
                    aria-label={t("Abrir la carpeta")}
                  >
                    ↗
                  </button>
                </span>
              </td>
            </tr>
          );
        })}
        {p.sueltos > MIB && (
          <tr className="fila-clic" onClick={p.ver_sueltos}>
            <td colSpan={6}>
              <button type="button" className="enlace-fila" title={t("Ver los archivos sueltos de esta carpeta")} onClick={(e) => (e.stopPropagation(), p.ver_sueltos())}>
                {t("Archivos sueltos en esta carpeta")} · <span className="cifra">{format_size_text(p.sueltos)}</span>
              </button>
            </td>
          </tr>
        )}
      </tbody>
    </table>
  );
}

export function TablaGrandes(p: {
  tabla: Ordenada<Grande, ColArchivo>;
  tam_carpeta: number;
  discos: Disco[];
  menu: (g: Grande, x: number, y: number) => void;
  previa: (ruta: string) => void;
}) {
  const { tabla } = p;
  if (!tabla.lista.length) return <p className="ayuda">{t("No hay archivos con estos filtros.")}</p>;
  return (
    <table className="tabla-explorar">
      <thead>
        <tr>
          <Cabeza columna="nombre" etiqueta={t("Archivo")} t={tabla} />
          <Cabeza columna="modificado" etiqueta={t("Modificado")} t={tabla} />
          <Cabeza columna="tam" etiqueta={t("Tamaño")} t={tabla} />
          <Cabeza columna="pct" etiqueta={t("% carpeta")} t={tabla} />
          <Cabeza columna="disco" etiqueta={t("% disco")} t={tabla} />
          <th>
            <span className="oculto">{t("Vista previa")}</span>
          </th>
        </tr>
      </thead>
      <tbody>
        {tabla.lista.map((g) => (
          <tr key={g.ruta} onContextMenu={(e) => al_menu(e, (x, y) => p.menu(g, x, y))}>
            <td>
              <span className="nombre-largo bloque" title={g.ruta}>
                {path_base_name(g.ruta)}
              </span>
              <span className="ayuda bloque nombre-largo">{carpeta_de(g.ruta)}</span>
              {g.que_es && <span className="ayuda bloque">{g.que_es}</span>}
            </td>
            <td className="ayuda">
              {format_date(g.modificado)}
              {g.local === 0 ? ` · ${t("sólo en la nube")}` : ""}
            </td>
            <td className="cifra">{format_size_text(g.bytes)}</td>
            <td className="cifra">{format_percent(p.tam_carpeta > 0 ? g.bytes / p.tam_carpeta : 0)}</td>
            <td className="cifra">{pct_disco(g.bytes, drive_of_path(g.ruta, p.discos))}</td>
            <td>
              {/* A flex cell would leave the table's rows: the buttons flow inside a span. */}
              <span className="acciones-fila">
                <BotonMas abrir={(x, y) => p.menu(g, x, y)} />
                <button type="button" className="boton chico" onClick={() => p.previa(g.ruta)}>
                  {t("Vista previa")}
                </button>
                <button type="button" className="boton chico" onClick={() => void C.abrir(g.ruta).catch(avisar_fallo)}>
                  {t("Mostrar en el Explorador")}
                </button>
              </span>
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
