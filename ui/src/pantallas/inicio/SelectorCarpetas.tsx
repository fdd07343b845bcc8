// The folder picker of one place: one level per opened folder, read live
// from the disk, with the sizes of the last analysis beside them.
import { useEffect, useState } from "react";
import * as C from "../../cliente/comandos";
import type { Subcarpeta } from "../../cliente/tipos";
import { texto_error } from "../../cliente/puente";
import { t } from "../../textos/idioma";
import { format_percent, format_size_text } from "../../textos/formatos";
import { esta_excluida, excluir, excluir_todas, incluir, incluir_todas, sangria } from "./lugares";


function forma(v: unknown): Subcarpeta[] {
  if (!Array.isArray(v)) return [];
  return v
    .filter((x) => x && typeof x === "object" && typeof x.ruta === "string")
    .map((x) => ({
      nombre: String(x.nombre ?? x.ruta),
      ruta: x.ruta,
      tam: typeof x.tam === "number" ? x.tam : null,
      oculta: !!x.oculta,
      tiene_hijas: !!x.tiene_hijas,
    }));
}

interface Props {
  excluidas: string[];
  cambiar: (excluidas: string[]) => void;
}

function Nivel({ ruta, nivel, excluidas, cambiar }: Props & { ruta: string; nivel: number }) {
  const [estado, setEstado] = useState<{ lista: Subcarpeta[] | null; error: string | null }>({ lista: null, error: null });
  const [abiertas, setAbiertas] = useState<Set<string>>(new Set());
  useEffect(() => {
    let vivo = true;
    setEstado({ lista: null, error: null });
    C.subcarpetas(ruta)
      .then((r) => vivo && setEstado({ lista: forma(r), error: null }))
      .catch((e) => vivo && setEstado({ lista: null, error: texto_error(e) }));
    return () => {
      vivo = false;
    };
  }, [ruta]);
  const estilo = { paddingLeft: sangria(nivel) };
  if (estado.error !== null)
    return <div className="error fila-selector" style={estilo}>{t("No se pudo: {error}", { error: estado.error })}</div>;
  if (!estado.lista) return <div className="ayuda fila-selector" style={estilo} role="status">{t("Buscando carpetas…")}</div>;
  const lista = estado.lista;
  if (!lista.length) return <div className="ayuda fila-selector" style={estilo}>{t("No tiene subcarpetas.")}</div>;
  const mayor = lista.reduce((m, x) => Math.max(m, x.tam ?? 0), 0);
  const total = lista.reduce((s, x) => s + (x.tam ?? 0), 0);
  const rutas = lista.map((x) => x.ruta);
  const todas_fuera = lista.every((x) => esta_excluida(excluidas, x.ruta));
  return (
    <ul className="nivel-selector">
      {nivel === 0 && lista.length > 1 && (
        <li className="fila-selector" style={estilo}>
          <span className="flecha" />
          <label className="casilla">
            <input
              type="checkbox"
              checked={!todas_fuera}
              onChange={() => cambiar(todas_fuera ? incluir_todas(excluidas, rutas) : excluir_todas(excluidas, rutas))}
            />
            <b>{t("Seleccionar todo")}</b>
          </label>
        </li>
      )}
      {lista.map((c) => {
        const fuera = esta_excluida(excluidas, c.ruta);
        const abierta = abiertas.has(c.ruta) && !fuera;
        const alternar = () =>
          setAbiertas((s) => {
            const n = new Set(s);
            if (n.has(c.ruta)) n.delete(c.ruta);
            else n.add(c.ruta);
            return n;
          });
        return (
          <li key={c.ruta}>
            <div className={`fila-selector${fuera ? " excluida" : ""}${c.oculta ? " oculta" : ""}`} style={estilo}>
              {c.tiene_hijas && !fuera ? (
                <button type="button" className="flecha" aria-expanded={abierta} aria-label={c.nombre} onClick={alternar}>
                  {abierta ? "▾" : "▸"}
                </button>
              ) : (
                <span className="flecha" />
              )}
              <label className="casilla" title={c.ruta}>
                <input type="checkbox" checked={!fuera} onChange={() => cambiar(fuera ? incluir(excluidas, c.ruta) : excluir(excluidas, c.ruta))} />
                <span className="nombre-carpeta">{c.nombre}</span>
              </label>
              {c.tam !== null && (
                <span className="tam-selector">
                  <span className="barrita" aria-hidden="true">
                    <span style={{ width: `${mayor > 0 ? (c.tam / mayor) * 100 : 0}%` }} />
                  </span>
                  <span className="cifra">{format_size_text(c.tam)}</span>
                  <span className="cifra ayuda">{format_percent(total > 0 ? c.tam / total : 0)}</span>
                </span>
              )}
            </div>
            {abierta && <Nivel ruta={c.ruta} nivel={nivel + 1} excluidas={excluidas} cambiar={cambiar} />}
          </li>
        );
      })}
    </ul>
  );
}

export function SelectorCarpetas(props: Props & { ruta: string }) {
  return (
    <div className="selector-carpetas">
      <p className="ayuda">{t("Desmarca las carpetas que no quieres que se revisen. Los tamaños son los del último análisis.")}</p>
      <Nivel ruta={props.ruta} nivel={0} excluidas={props.excluidas} cambiar={props.cambiar} />
    </div>
  );
}
