// One finding: what it is, its items and the ways to act on it.
import { type ReactNode, useEffect, useMemo, useRef, useState } from "react";
import * as C from "../../cliente/comandos";
import { texto_error } from "../../cliente/puente";
import type { Disco, Hallazgo, Item } from "../../cliente/tipos";
import { useMarco } from "../../marco/contexto";
import { MagnitudeBar, SortableColumnHead, sortable_list } from "../../marco/widgets";
import { t } from "../../textos/idioma";
import { item_label } from "../../textos/guardados";
import { format_date, format_percent, format_size_text, plural_text } from "../../textos/formatos";
import { path_base_name, path_parent, is_absolute_path } from "../../textos/rutas";
import { risk_label } from "../../informes/csv";
import { BotonesAtajo, clave_config } from "../comunes/Atajos";
import { VistaPrevia } from "../comunes/VistaPrevia";
import { leer_hallazgo } from "./forma";
import { DialogoAplicar, DialogoEnlaces } from "./Dialogos";
import {
  TOPE_FILAS,
  TOPE_GRUPOS,
  chips_versiones,
  comandos_de,
  disco_de,
  elementos,
  grupos_parecidas,
  grupos_repetidos,
  partir_detalle,
  suma_local,
  tam_item,
  texto_copiar,
  texto_tope,
  tiempos_posponer,
} from "./logica";

const MIB = 1_048_576;
const CON_CUENTA = ["papelera", "nube", "mover", "ollama", "drivers", "instalador", "archivar", "comprimir_video", "comando_contenedor", "copiar_comando"];
const SIN_CAMBIOS = ["abrir", "config", "copiar_comando"];
const TONO: Record<string, string> = { seguro: "bien", revisar: "revisar", cuidado: "peligro" };

// A card starts with all or none chosen; a Set only once the user changes it.
export type Eleccion = ReadonlySet<string> | "todos" | "ninguno";
const esta = (e: Eleccion, ruta: string) => e === "todos" || (e !== "ninguno" && e.has(ruta));
const conjunto = (e: Eleccion, h: Hallazgo) => (e === "todos" ? new Set(h.items.map((x) => x.ruta)) : e === "ninguno" ? new Set<string>() : new Set(e));
// The choice with one path added (`si`) or taken out.
function con_o_sin(e: Eleccion, h: Hallazgo, ruta: string, si: boolean) {
  const n = conjunto(e, h);
  if (si) n.add(ruta);
  else n.delete(ruta);
  return n;
}

export interface Props {
  h: Hallazgo;
  discos: readonly Disco[];
  solo_mirar: boolean;
  elegidos: Eleccion;
  elegir: (rutas: Set<string>) => void;
  // Rendered as a dialog of the screen (the frame's stack holds the runs).
  abrir_dialogo: (nodo: (cerrar: () => void) => React.ReactNode) => void;
}

// Set false on unmount so a late answer is dropped.
function useVivo() {
  const v = useRef(true);
  useEffect(() => {
    v.current = true;
    return () => {
      v.current = false;
    };
  }, []);
  return v;
}

function useMomentaneo(ms: number): [string, (s: string) => void] {
  const [v, setV] = useState("");
  const vivo = useVivo();
  return [
    v,
    (s: string) => {
      setV(s);
      setTimeout(() => vivo.current && setV(""), ms);
    },
  ];
}

export function Tarjeta({ h, discos, solo_mirar, elegidos, elegir, abrir_dialogo }: Props) {
  const m = useMarco();
  const vivo = useVivo();
  const [lista_abierta, setListaAbierta] = useState(false);
  const [detalle, setDetalle] = useState(false);
  const [pista, setPista] = useState<"" | "incluir" | "posponer">("");
  const [menu, setMenu] = useState(false);
  const [error, setError] = useState("");
  const [copia, marcarCopia] = useMomentaneo(1800);
  const [copia_cmd, marcarCopiaCmd] = useMomentaneo(1800);
  const uno = h.items.length === 1;
  const elegidas = useMemo(
    () => (uno || elegidos === "todos" ? h.items : elegidos === "ninguno" ? [] : h.items.filter((x) => elegidos.has(x.ruta))),
    [h.items, elegidos, uno],
  );
  const n = elegidas.length;
  const tam = suma_local(elegidas);
  const sin_cambios = SIN_CAMBIOS.includes(h.accion);
  const deshabilitado = solo_mirar && !sin_cambios;
  const cuenta = CON_CUENTA.includes(h.accion) && h.items.length > 1 && n > 0 && n < h.items.length ? ` (${n})` : "";
  const es_ruta = (r: string) => is_absolute_path(r);

  const principal = async () => {
    if (n === 0 && h.accion !== "config") {
      setListaAbierta(true);
      setPista("incluir");
      return;
    }
    if (h.accion === "abrir") return void C.abrir(elegidas[0].ruta).catch((e) => setError(texto_error(e)));
    if (h.accion === "config") return void C.configuracion(clave_config(h.regla)).catch((e) => setError(texto_error(e)));
    if (h.accion === "copiar_comando") {
      try {
        await navigator.clipboard.writeText(comandos_de(elegidas).join("\n"));
        if (vivo.current) marcarCopiaCmd(t("Copiado"));
      } catch {
        if (vivo.current) setError(t("No se pudo copiar: selecciona el comando en la lista y cópialo a mano."));
      }
      return;
    }
    const rutas = elegidas.map((x) => x.ruta);
    if (m.show_unfinished_operation()) return;
    m.open_background_operation((quitar, id) => <DialogoAplicar h={h} rutas={rutas} tam={tam} discos={discos} quitar={quitar} id={id} />);
  };
  const copiar = () =>
    navigator.clipboard
      ?.writeText(texto_copiar(h, elegidas))
      .then(() => vivo.current && marcarCopia(t("Copiado")))
      .catch(() => undefined);
  const posponer = async (hasta: number) => {
    setMenu(false);
    setError("");
    try {
      const r = await C.descartar(h.id, elegidas.map((x) => x.ruta), hasta);
      if (vivo.current) m.replace_finding(leer_hallazgo(r), h.id);
    } catch (e) {
      if (vivo.current) setError(texto_error(e));
    }
  };
  const enlaces = () => abrir_dialogo((cerrar) => <DialogoEnlaces h={h} rutas={elegidas.map((x) => x.ruta)} tam={tam} quitar={cerrar} />);
  const tono = TONO[h.riesgo] ?? "revisar";
  return (
    <article className={`tarjeta hallazgo tono-borde-${tono}${menu ? " con-menu" : ""}`} aria-label={h.titulo}>
      {error && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
      <div className="hallazgo-cabeza">
        <span className={`etiqueta tono-${tono}`}>{risk_label(h.riesgo)}</span>
        {h.grupo && <span className="etiqueta">{h.grupo}</span>}
        {h.contexto && <span className="etiqueta">{h.contexto}</span>}
        <span className="cifra hallazgo-tam">
          {format_size_text(h.local)} · {elementos(h.items.length)}
          {h.bytes > h.local + MIB ? ` · ${t("{tam} en total", { tam: format_size_text(h.bytes) })}` : ""}
        </span>
      </div>
      <h3>{h.titulo}</h3>
      <p>{h.explicacion}</p>
      <BotonesAtajo regla={h.regla} />
      {h.regla === "versiones" && <Versiones h={h} elegir={elegir} />}
      {detalle && h.detalle && (
        <div className="detalle">
          {partir_detalle(h.detalle).map((p, i) => (
            <p key={i}>
              {p.encabezado && <b>{p.encabezado}: </b>}
              {p.texto}
            </p>
          ))}
        </div>
      )}
      <div className="botones-tarjeta">
        <button type="button" className="boton prim" disabled={deshabilitado} title={deshabilitado ? t('Modo "sólo mirar": se cambia en Ajustes') : undefined} onClick={principal}>
          {copia_cmd || h.boton + cuenta}
        </button>
        {(uno ? es_ruta(h.items[0].ruta) : true) && (
          <button type="button" className="boton" aria-expanded={lista_abierta} onClick={() => setListaAbierta((x) => !x)}>
            {uno ? t("Ver dónde está") : t("Ver {elementos}", { elementos: elementos(h.items.length) })}
          </button>
        )}
        {h.detalle && (
          <button type="button" className="boton fantasma" aria-expanded={detalle} onClick={() => setDetalle((x) => !x)}>
            {detalle ? t("Menos detalle") : t("Más detalle y riesgo")}
          </button>
        )}
        {h.regla === "repetidos" && !deshabilitado && (
          <button type="button" className="boton" title={t("Siguen en su lugar, pero ocupan una sola vez en el disco")} disabled={n === 0} onClick={enlaces}>
            {t("Reemplazar por enlaces")}
          </button>
        )}
        <button type="button" className="boton fantasma" title={t("Copia la explicación y la lista, para consultarla en otro lado")} onClick={copiar}>
          {copia || t("Copiar")}
        </button>
        <span className="menu-ancla">
          {/* With nothing marked it shows the list and says what to do, instead of a greyed button with no why. */}
          <button
            type="button"
            className="boton fantasma"
            aria-expanded={menu}
            aria-haspopup="menu"
            title={n === 0 ? t("Primero marca en la lista lo que no te interesa") : undefined}
            onClick={() => {
              if (n > 0) return setMenu((x) => !x);
              setListaAbierta(true);
              setPista("posponer");
            }}
          >
            {t("No me interesa")}
          </button>
          {menu && (
            <div className="menu-posponer" role="menu" aria-label={n > 1 ? plural_text(n, "Posponer {n} elemento", "Posponer {n} elementos") : t("Posponer")}>
              <div className="ceja">{n > 1 ? plural_text(n, "Posponer {n} elemento", "Posponer {n} elementos") : t("Posponer")}</div>
              {tiempos_posponer(new Date()).map((p) => (
                <button key={p.etiqueta} type="button" role="menuitem" onClick={() => posponer(p.hasta)}>
                  {p.etiqueta}
                  {p.nota && <small> ({p.nota})</small>}
                </button>
              ))}
            </div>
          )}
        </span>
      </div>
      {lista_abierta && pista === "incluir" && <p className="ayuda">{t("Marca los elementos que quieres incluir. En las sugerencias para revisar no viene nada marcado, para que decidas uno por uno.")}</p>}
      {lista_abierta && pista === "posponer" && (
        <p className="ayuda" role="status">
          {t('Marca en la lista lo que no te interesa y vuelve a tocar "No me interesa" para elegir por cuánto tiempo.')}
        </p>
      )}
      {lista_abierta &&
        (h.regla === "repetidos" ? (
          <Repetidos h={h} elegidos={elegidos} elegir={elegir} />
        ) : h.regla === "fotos_parecidas" ? (
          <Parecidas h={h} elegidos={elegidos} elegir={elegir} abrir_dialogo={abrir_dialogo} />
        ) : (
          <ListaItems h={h} discos={discos} elegidos={elegidos} elegir={elegir} abrir_dialogo={abrir_dialogo} />
        ))}
    </article>
  );
}

function Versiones({ h, elegir }: { h: Hallazgo; elegir: (r: Set<string>) => void }) {
  return (
    <div className="versiones">
      <b>{t("Qué conservar de cada archivo")}</b>
      <div className="chips">
        {chips_versiones(h).map((c) => (
          <button
            key={c.etiqueta}
            type="button"
            className="chip"
            title={t("Se sacan {n} copias y se liberan {tam}", { n: c.items.length, tam: format_size_text(suma_local(c.items)) })}
            onClick={() => elegir(new Set(c.items.map((x) => x.ruta)))}
          >
            {c.etiqueta} · <span className="cifra">{format_size_text(suma_local(c.items))}</span>
          </button>
        ))}
      </div>
      <p className="ayuda">{t("Las 2 versiones más nuevas siempre se conservan. Elige cuántas viejas guardar y abajo quedan marcadas las que sobran.")}</p>
    </div>
  );
}

type Columna = "nombre" | "modificado" | "tam" | "pct";

function ListaItems({ h, discos, elegidos, elegir, abrir_dialogo }: { h: Hallazgo; discos: readonly Disco[]; elegidos: Eleccion; elegir: (r: Set<string>) => void; abrir_dialogo: Props["abrir_dialogo"] }) {
  const total_disco = (x: Item) => disco_de(x.ruta, discos)?.total ?? 0;
  const { lista, orden, elegir: ordenar } = sortable_list<Item, Columna>(
    h.items,
    (x, c) => (c === "nombre" ? path_base_name(x.ruta) : c === "modificado" ? x.modificado : c === "tam" ? tam_item(x) : total_disco(x) > 0 ? tam_item(x) / total_disco(x) : 0),
    "tam",
    "desc",
    ["nombre"],
  );
  const uno = h.items.length === 1;
  const todos = !uno && (elegidos === "todos" || h.items.every((x) => esta(elegidos, x.ruta)));
  const algunos = !todos && elegidos !== "ninguno" && h.items.some((x) => esta(elegidos, x.ruta));
  const caja = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (caja.current) caja.current.indeterminate = algunos;
  }, [algunos]);
  const mayor = Math.max(1, ...lista.slice(0, TOPE_FILAS).map(tam_item));
  const visibles = lista.slice(0, TOPE_FILAS);
  const fuera = lista.slice(TOPE_FILAS).filter((x) => esta(elegidos, x.ruta)).length;
  const tope = texto_tope(lista.length, fuera, todos);
  const cambiar = (ruta: string, si: boolean) => elegir(con_o_sin(elegidos, h, ruta, si));
  return (
    <div className="lista-items">
      <table className="tabla">
        <thead>
          <tr>
            <th scope="col">
              {uno ? (
                t("Elemento")
              ) : (
                <label>
                  <input ref={caja} type="checkbox" checked={todos} onChange={(e) => elegir(e.target.checked ? new Set(h.items.map((x) => x.ruta)) : new Set())} />{" "}
                  {t("Seleccionar todo · {tam}", { tam: format_size_text(h.local) })}
                </label>
              )}
            </th>
            <SortableColumnHead columna="nombre" etiqueta={t("Nombre")} orden={orden} elegir={ordenar} />
            <SortableColumnHead columna="modificado" etiqueta={t("Modificado")} orden={orden} elegir={ordenar} />
            <SortableColumnHead columna="tam" etiqueta={t("Tamaño")} orden={orden} elegir={ordenar} />
            <SortableColumnHead columna="pct" etiqueta={t("% disco")} orden={orden} elegir={ordenar} />
            <th scope="col">
              <span className="oculto">{t("Acciones")}</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {visibles.map((x, i) => {
            const nombre = path_base_name(item_label(x.ruta, h.regla));
            const td = total_disco(x);
            return (
              <tr key={x.ruta}>
                <td>{!uno && <input type="checkbox" aria-label={t("Elegir {nombre}", { nombre })} checked={esta(elegidos, x.ruta)} onChange={(e) => cambiar(x.ruta, e.target.checked)} />}</td>
                <td className="nombre-largo" title={x.ruta}>
                  <b>{nombre}</b>
                  <small className="carpeta">{path_parent(x.ruta)}</small>
                  {x.nota && <small>{x.nota}</small>}
                  {x.que_es && <small>{x.que_es}</small>}
                </td>
                <td className="cifra">{format_date(x.modificado)}</td>
                <td>
                  <MagnitudeBar texto={format_size_text(tam_item(x))} proporcion={tam_item(x) / mayor} posicion={i} />
                </td>
                <td className="cifra">{td > 0 ? format_percent(tam_item(x) / td) : ""}</td>
                <td>
                  {is_absolute_path(x.ruta) && (
                    <span className="botones-fila">
                      <button type="button" className="enlace" onClick={() => abrir_dialogo((cerrar) => <VistaPrevia ruta={x.ruta} cerrar={cerrar} />)}>
                        {t("Vista previa")}
                      </button>
                      <button type="button" className="enlace" onClick={() => C.abrir(x.ruta).catch(() => undefined)}>
                        {t("Mostrar en el Explorador")}
                      </button>
                    </span>
                  )}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      {tope && <p className="ayuda">{tope}</p>}
    </div>
  );
}

// Groups of copies, the kept one first so no group is offered whole: each
// copy with its box, its folder, a detail of its own and one action.
function GruposDeCopias<X extends Item>({
  grupos,
  elegidos,
  cambiar,
  conservada,
  detalle,
  accion,
}: {
  grupos: readonly { original: string; copias: readonly X[] }[];
  elegidos: Eleccion;
  cambiar: (ruta: string, si: boolean) => void;
  conservada: (original: string) => ReactNode;
  detalle: (x: X) => ReactNode;
  accion: (original: string, x: X) => ReactNode;
}) {
  const resto = grupos.length - TOPE_GRUPOS;
  return (
    <>
      {grupos.slice(0, TOPE_GRUPOS).map((g) => (
        <section key={g.original} className="grupo-repetidos" aria-label={path_base_name(g.original)}>
          <p>
            {t("Se conserva")}: {conservada(g.original)}
          </p>
          <ul>
            {g.copias.map((x) => {
              const nombre = path_base_name(x.ruta);
              return (
                <li key={x.ruta}>
                  <input type="checkbox" aria-label={t("Incluir {nombre}", { nombre })} checked={esta(elegidos, x.ruta)} onChange={(e) => cambiar(x.ruta, e.target.checked)} />
                  <span className="nombre-largo" title={x.ruta}>
                    {nombre} <small>{path_parent(x.ruta)}</small> {detalle(x)}
                  </span>
                  <span className="cifra">{format_size_text(tam_item(x))}</span>
                  {accion(g.original, x)}
                </li>
              );
            })}
          </ul>
        </section>
      ))}
      {resto > 0 && <p className="ayuda">{plural_text(resto, "y {n} grupo más, que no se muestra", "y {n} grupos más, que no se muestran")}</p>}
    </>
  );
}

// Similar pictures by group, each with its preview.
function Parecidas({ h, elegidos, elegir, abrir_dialogo }: { h: Hallazgo; elegidos: Eleccion; elegir: (r: Set<string>) => void; abrir_dialogo: Props["abrir_dialogo"] }) {
  const cambiar = (ruta: string, si: boolean) => elegir(con_o_sin(elegidos, h, ruta, si));
  const previa = (ruta: string) => abrir_dialogo((cerrar) => <VistaPrevia ruta={ruta} cerrar={cerrar} />);
  const boton_previa = (ruta: string) => (
    <button type="button" className="enlace" onClick={() => previa(ruta)}>
      {t("Vista previa")}
    </button>
  );
  return (
    <div className="repetidos">
      <GruposDeCopias
        grupos={grupos_parecidas(h.items)}
        elegidos={elegidos}
        cambiar={cambiar}
        conservada={(original) => (
          <>
            <b className="nombre-largo">{path_base_name(original)}</b> <small>{path_parent(original)}</small> {boton_previa(original)}
          </>
        )}
        detalle={(x) => <small>{x.igual ? t("copia idéntica") : t("parecida")}</small>}
        accion={(_, x) => boton_previa(x.ruta)}
      />
    </div>
  );
}

function Repetidos({ h, elegidos, elegir }: { h: Hallazgo; elegidos: Eleccion; elegir: (r: Set<string>) => void }) {
  const m = useMarco();
  const vivo = useVivo();
  const [cambiando, setCambiando] = useState<string | null>(null);
  const [error, setError] = useState("");
  const conservar = async (actual: string, nueva: string) => {
    setCambiando(nueva);
    setError("");
    try {
      const r = await C.elegir_conservada(h.id, actual, nueva);
      if (vivo.current) m.replace_finding(leer_hallazgo(r), h.id);
    } catch (e) {
      if (vivo.current) setError(texto_error(e));
    }
    if (vivo.current) setCambiando(null);
  };
  const cambiar = (ruta: string, si: boolean) => elegir(con_o_sin(elegidos, h, ruta, si));
  return (
    <div className="repetidos">
      {error && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
      <p className="ayuda">
        {t('De cada grupo se conserva una copia (la más nueva, salvo que elijas otra con "Conservar ésta"). Antes de borrar, Quorvane comprueba byte por byte que la que se conserva siga ahí y sea idéntica.')}
      </p>
      <GruposDeCopias
        grupos={grupos_repetidos(h.items)}
        elegidos={elegidos}
        cambiar={cambiar}
        conservada={(original) => (
          <>
            <b className="nombre-largo">{original}</b>{" "}
            <button type="button" className="enlace" onClick={() => C.abrir(original).catch(() => undefined)}>
              {t("Mostrar en la carpeta")}
            </button>
          </>
        )}
        detalle={(x) => <small className="cifra">{format_date(x.modificado)}</small>}
        accion={(original, x) => (
          <button
            type="button"
            className="boton fantasma"
            title={t("Conservar esta copia y proponer borrar la otra")}
            disabled={cambiando !== null}
            aria-busy={cambiando === x.ruta || undefined}
            onClick={() => conservar(original, x.ruta)}
          >
            {cambiando === x.ruta ? t("Cambiando…") : t("Conservar ésta")}
          </button>
        )}
      />
    </div>
  );
}
