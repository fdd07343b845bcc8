// Every recorded change, newest first, with a button to undo it.
import type { Accion } from "../../cliente/tipos";
import { useMarco } from "../../marco/contexto";
import { Icono } from "../../marco/iconos";
import { MagnitudeBar, SortableColumnHead, sortable_list } from "../../marco/widgets";
import { t } from "../../textos/idioma";
import { format_date_time, format_size_text, max_at_least, plural_text } from "../../textos/formatos";
import { elementos } from "./logica";
import "./sugerencias.css";

const ETIQUETA_TIPO: Record<string, string> = {
  papelera: "A la papelera",
  nube: "Sólo en la nube",
  vaciar: "Papelera vaciada",
  borrar: "Borrado para siempre",
  mover: "Movido a otro disco",
  comprimir: "Comprimido",
  sistema: "Cambio de Windows",
  enlace: "Repetidos enlazados",
  vacias: "Carpetas vacías borradas",
  comando_linux: "Limpiado con el comando del sistema",
  comando_contenedor: "Limpiado con Docker o Podman",
  archivar: "Archivado en otro disco",
  mudanza: "Pasado al disco nuevo",
};

export const etiqueta_tipo = (tipo: string) => (Object.hasOwn(ETIQUETA_TIPO, tipo) ? t(ETIQUETA_TIPO[tipo]) : tipo);

// What the entry moved, undone parts included: an undo does not erase what it was.
export const items_de = (a: Accion) => a.items.length + (a.items_devueltos ?? 0);
export const bytes_de = (a: Accion) => a.bytes + (a.bytes_devueltos ?? 0);

export function linea_entrada(a: Accion): string {
  const partes = [etiqueta_tipo(a.tipo), elementos(items_de(a))];
  if (a.fallidos.length > 0) partes.push(plural_text(a.fallidos.length, "{n} no se pudo mover", "{n} no se pudieron mover"));
  if (a.deshecha) partes.push(t("deshecho"));
  else if (a.interrumpida) partes.push(t("Se interrumpió: Seguir"));
  return partes.join(" · ");
}

type Columna = "fecha" | "titulo" | "bytes";

export function PantallaHistorial({ historial, deshaciendo, solo_mirar = false }: { historial: Accion[]; deshaciendo: number | null; solo_mirar?: boolean }) {
  const m = useMarco();
  const { lista, orden, elegir } = sortable_list<Accion, Columna>(historial, (a, c) => (c === "fecha" ? a.fecha : c === "titulo" ? a.titulo : bytes_de(a)), "fecha", "desc", ["titulo"]);
  const mayor = max_at_least(historial.map(bytes_de));
  return (
    <section className="vista historial">
      <header className="titular">
        <div className="ceja">{t("Lo que hizo la app")}</div>
        <h1>{t("Historial")}</h1>
        <p>{t("Todo lo que Quorvane cambió en tus discos. Lo que fue a la papelera o quedó sólo en la nube se puede deshacer.")}</p>
      </header>
      {historial.length === 0 ? (
        <p className="vacio">{t("Todavía no hiciste ningún cambio.")}</p>
      ) : (
        <table className="tabla">
          <thead>
            <tr>
              <SortableColumnHead columna="fecha" etiqueta={t("Fecha")} orden={orden} elegir={elegir} />
              <SortableColumnHead columna="titulo" etiqueta={t("Qué se hizo")} orden={orden} elegir={elegir} />
              <SortableColumnHead columna="bytes" etiqueta={t("Tamaño")} orden={orden} elegir={elegir} />
              <th scope="col">
                <span className="oculto">{t("Deshacer")}</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {lista.map((a, i) => (
              <tr key={`${a.id}-${i}`} className={a.deshecha ? "deshecha" : undefined}>
                <td className="cifra">{format_date_time(a.fecha)}</td>
                <td>
                  <span className="titulo-accion" title={a.titulo}>
                    {a.titulo}
                  </span>
                  <small>{linea_entrada(a)}</small>
                </td>
                <td>
                  <MagnitudeBar texto={format_size_text(bytes_de(a))} proporcion={bytes_de(a) / mayor} posicion={i} />
                </td>
                <td>
                  {a.se_puede_deshacer && !a.deshecha && (
                    <button
                      type="button"
                      className="boton chico"
                      disabled={solo_mirar || deshaciendo === a.id}
                      title={solo_mirar ? t('Modo "sólo mirar": se cambia en Ajustes') : undefined}
                      aria-busy={deshaciendo === a.id || undefined}
                      onClick={() => m.undo_entry(a.id)}
                    >
                      <Icono nombre="deshacer" tam={14} /> {deshaciendo === a.id ? t("Deshaciendo…") : t("Deshacer")}
                    </button>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}
