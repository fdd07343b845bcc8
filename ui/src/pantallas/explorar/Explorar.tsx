// Explorar: where the space of the shown analysis goes, folder by folder.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import * as C from "../../cliente/comandos";
import { texto_error } from "../../cliente/puente";
import type { Ajustes, NodoVista, Resumen } from "../../cliente/tipos";
import { t } from "../../textos/idioma";
import { format_date, format_integer, format_percent, format_size_text, plural_text } from "../../textos/formatos";
import { drive_of_path, is_drive_root, path_base_name } from "../../textos/rutas";
import { useBackHandler, useMarco } from "../../marco/contexto";
import { aria_sort, SortHeader, sortable_list, type Direccion } from "../../marco/widgets";
import { BotonMas } from "./MenuContexto";
import { VistaPrevia } from "../comunes/VistaPrevia";
import { QueEsCarpeta } from "../comunes/QueEs";
import { IgnorarCarpeta } from "../comunes/Ignorar";
import { MandarPapelera, type Objetivo } from "../comunes/Papelera";
import { Mapa } from "./Mapa";
import { Buscador, type CarpetaHallada } from "./Buscador";
import { Sueltos } from "./Sueltos";
import { BotonExportar } from "../informes/Botones";
import { folders_csv, large_files_csv } from "../../informes/csv";
import { MenuContexto, type Entrada } from "./MenuContexto";
import { Anillo, Barras } from "./Graficos";
import {
  EDADES,
  MIB,
  SIN_FILTROS,
  TAMANOS,
  anillo_de_tipos,
  bytes_sueltos,
  camino_hasta,
  carpeta_de,
  carpetas_del_mapa,
  grandes_filtrados,
  nombre_a_mostrar,
  quitado,
  raiz_que_contiene,
  sumar_distribucion,
  type CarpetaMapa,
  type Distribucion,
  type Filtros,
  type Grande,
} from "./logica";
import "./explorar.css";

export type VistaExplorar = "mapa" | "carpetas" | "archivos" | "sueltos";

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export function nodo_de(v: Record<string, unknown>): NodoVista {
  const ruta = typeof v.ruta === "string" ? v.ruta : "";
  const tam = num(v.tam);
  return {
    id: num(v.id),
    nombre: typeof v.nombre === "string" ? v.nombre : ruta,
    ruta,
    tam,
    local: typeof v.local === "number" ? v.local : tam,
    archivos: num(v.archivos),
    carpetas: num(v.carpetas),
  };
}
const nodos = (v: unknown): NodoVista[] =>
  Array.isArray(v) ? v.filter((x) => x && typeof x === "object" && typeof x.ruta === "string").map(nodo_de) : [];

function grandes_de(r: Resumen): Grande[] {
  const l = Array.isArray(r.grandes) ? (r.grandes as Record<string, unknown>[]) : [];
  return l
    .filter((g) => g && typeof g.ruta === "string")
    .map((g) => ({
      ruta: g.ruta as string,
      bytes: num(g.bytes),
      local: typeof g.local === "number" ? g.local : num(g.bytes),
      modificado: num(g.modificado),
      que_es: typeof g.que_es === "string" ? g.que_es : null,
    }));
}

// Growth rows: {desde, cambios:[{ruta, diferencia}]} keyed by lower-cased path.
function crecimiento_de(v: unknown): { desde: number; filas: Map<string, number> } | null {
  const o = v as { desde?: unknown; cambios?: unknown } | unknown[] | null;
  const lista = Array.isArray(o) ? o : o && Array.isArray(o.cambios) ? o.cambios : null;
  if (!lista) return null;
  const filas = new Map<string, number>();
  for (const c of lista as Record<string, unknown>[]) {
    if (!c || typeof c.ruta !== "string") continue;
    const d = typeof c.diferencia === "number" ? c.diferencia : typeof c.cambio === "number" ? c.cambio : null;
    if (d !== null) filas.set(c.ruta.toLowerCase(), d);
  }
  return { desde: Array.isArray(o) ? 0 : num((o as { desde?: unknown }).desde), filas };
}

type Dialogo =
  | { tipo: "previa"; ruta: string }
  | { tipo: "quees"; nombre: string; ruta: string }
  | { tipo: "ignorar"; nombre: string; ruta: string }
  | { tipo: "papelera"; o: Objetivo };

// A sortable column head.
function Cabeza<C extends string>(p: { columna: C; etiqueta: string; titulo?: string; t: { orden: { columna: C; dir: Direccion }; elegir: (c: C) => void } }) {
  return (
    <th aria-sort={aria_sort(p.columna, p.t.orden)}>
      <SortHeader columna={p.columna} etiqueta={p.etiqueta} orden={p.t.orden} elegir={p.t.elegir} titulo={p.titulo} />
    </th>
  );
}

type ColCarpeta = "nombre" | "tam" | "pct" | "disco" | "cambio";
type ColArchivo = "nombre" | "modificado" | "tam" | "pct" | "disco";

export function PantallaExplorar({ resultado, ajustes }: { resultado: Resumen; ajustes: Ajustes }) {
  const m = useMarco();
  const raices = useMemo(() => nodos(resultado.raices).sort((a, b) => b.tam - a.tam), [resultado.raices]);
  const grandes = useMemo(() => grandes_de(resultado), [resultado]);
  const [camino, setCamino] = useState<NodoVista[]>([]);
  const [nivel, setNivel] = useState<{ lista: NodoVista[]; error: string | null; cargando: boolean }>({ lista: [], error: null, cargando: false });
  const [vista, setVista] = useState<VistaExplorar>("mapa");
  const [filtros, setFiltros] = useState<Filtros>(SIN_FILTROS);
  const [nombre, setNombre] = useState("");
  const [quitadas, setQuitadas] = useState<string[]>([]);
  const [crece, setCrece] = useState<{ desde: number; filas: Map<string, number> } | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; entradas: Entrada[] } | null>(null);
  const [dialogo, setDialogo] = useState<Dialogo | null>(null);
  const pedido = useRef(0);
  const vistaRef = useRef(vista);
  vistaRef.current = vista;

  // Another analysis starts at the top again; the same one with fresher
  // drive figures (after an action) keeps the path and the removed paths.
  const cual = `${resultado.registro_id ?? ""}|${resultado.fecha ?? ""}`;
  const primera = useRef(true);
  useEffect(() => {
    if (primera.current) {
      primera.current = false;
      return;
    }
    pedido.current++;
    setCamino([]);
    setNivel({ lista: [], error: null, cargando: false });
    setVista("mapa");
    setQuitadas([]);
  }, [cual]);

  useEffect(() => {
    let vivo = true;
    setCrece(null);
    if (resultado.registro_id === undefined || resultado.registro_id === null) return;
    C.crecimiento(Number(resultado.registro_id))
      .then((v) => vivo && setCrece(crecimiento_de(v)))
      .catch(() => {});
    return () => {
      vivo = false;
    };
  }, [resultado.registro_id]);

  // Only the newest request may change the level: an answer that arrives
  // after the user moved on is dropped.
  const cargar = useCallback((nuevo: NodoVista[], vista_final?: VistaExplorar) => {
    const mio = ++pedido.current;
    setCamino(nuevo);
    setMenu(null);
    const ultimo = nuevo[nuevo.length - 1];
    if (!ultimo) {
      setNivel({ lista: [], error: null, cargando: false });
      if (vistaRef.current === "sueltos" || vista_final) setVista(vista_final ?? "mapa");
      return;
    }
    setNivel({ lista: [], error: null, cargando: true });
    C.hijos(ultimo.id)
      .then((v) => {
        if (mio !== pedido.current) return;
        const lista = nodos(v);
        setNivel({ lista, error: null, cargando: false });
        if (vista_final) setVista(vista_final);
        else if (!lista.length) setVista("sueltos");
        else if (vistaRef.current === "sueltos") setVista("mapa");
      })
      .catch((e) => {
        if (mio !== pedido.current) return;
        setNivel({ lista: [], error: texto_error(e), cargando: false });
        if (vista_final) setVista(vista_final);
      });
  }, []);

  const entrar = (n: NodoVista) => cargar([...camino, n]);
  const volver = () => cargar(camino.slice(0, -1));
  useBackHandler(() => {
    if (!camino.length) return false;
    volver();
    return true;
  });

  const saltar = (c: CarpetaHallada) => {
    const mio = ++pedido.current;
    const solo: NodoVista = { id: c.id, nombre: c.nombre, ruta: c.ruta, tam: c.tam, local: c.tam, archivos: c.archivos, carpetas: 0 };
    camino_hasta(c.ruta, raices, (id) => C.hijos(id).then(nodos)).then((r) => {
      if (mio !== pedido.current) return;
      cargar(r ?? [solo], "mapa");
    });
  };

  const actual = camino.length ? camino[camino.length - 1] : null;
  const nivel_visible = actual ? nivel.lista : raices;
  const visibles = useMemo(() => nivel_visible.filter((n) => !quitado(n.ruta, quitadas)), [nivel_visible, quitadas]);
  const tam_carpeta = actual ? actual.tam : raices.reduce((s, r) => s + r.tam, 0);
  const archivos = actual ? actual.archivos : raices.reduce((s, r) => s + r.archivos, 0);
  const sueltos = actual && !nivel.cargando && !nivel.error ? bytes_sueltos(actual.tam, nivel.lista) : 0;
  const nube = actual ? Math.max(0, actual.tam - actual.local) : raices.reduce((s, r) => s + Math.max(0, r.tam - r.local), 0);
  const discos = Array.isArray(resultado.discos) ? resultado.discos : [];
  const disco_de = (ruta: string) => drive_of_path(ruta, discos);
  const disco = actual ? disco_de(actual.ruta) : undefined;
  const raiz = camino.length ? (raiz_que_contiene(camino[0].ruta, raices) ?? camino[0]) : null;
  const ahora = Math.floor(Date.now() / 1000);

  const tipos = anillo_de_tipos(sumar_distribucion(resultado.tipos as Distribucion[] | undefined, raiz?.ruta ?? null));
  const mostrados = tipos.map((x) => x.tipo);
  const filtrados = grandes_filtrados(grandes, quitadas, actual?.ruta ?? null, filtros, mostrados, ahora);
  const edades = sumar_distribucion(resultado.edades as Distribucion[] | undefined, raiz?.ruta ?? null);
  const tamanos = sumar_distribucion(resultado.tamanos as Distribucion[] | undefined, raiz?.ruta ?? null);

  const filtrar = (parte: Partial<Filtros>) => {
    setFiltros((f) => ({ ...f, ...parte }));
    setVista("archivos");
  };
  const quitar = (rutas: string[]) => setQuitadas((q) => [...q, ...rutas]);

  // Context menus
  const comunes = (ruta: string, o: Objetivo): Entrada[] => {
    const l: Entrada[] = [{ texto: t("Copiar la ruta"), hacer: () => void navigator.clipboard?.writeText(ruta).catch(() => {}) }];
    if (!ajustes.solo_mirar) l.push({ texto: t("Mandar a la papelera…"), hacer: () => setDialogo({ tipo: "papelera", o }), peligro: true });
    return l;
  };
  const menu_carpeta = (n: NodoVista, x: number, y: number) => {
    const nom = nombre_a_mostrar(n);
    setMenu({
      x,
      y,
      entradas: [
        { texto: t("Abrir la carpeta"), hacer: () => void C.abrir(n.ruta).catch(() => {}) },
        { texto: t("¿Qué es esta carpeta?"), hacer: () => setDialogo({ tipo: "quees", nombre: nom, ruta: n.ruta }) },
        { texto: t("Analizar sólo esta carpeta"), hacer: () => m.request_analysis([n.ruta]) },
        { texto: t("Siempre ignorar esta carpeta"), hacer: () => setDialogo({ tipo: "ignorar", nombre: nom, ruta: n.ruta }) },
        ...comunes(n.ruta, { ruta: n.ruta, nombre: nom, tam: n.tam, carpeta: true }),
      ],
    });
  };
  const menu_archivo = (a: { ruta: string; bytes: number }, x: number, y: number) => {
    setMenu({
      x,
      y,
      entradas: [
        { texto: t("Vista previa"), hacer: () => setDialogo({ tipo: "previa", ruta: a.ruta }) },
        { texto: t("Abrir"), hacer: () => void C.abrir_archivo(a.ruta).catch(() => C.abrir(a.ruta).catch(() => {})) },
        { texto: t("Mostrar en la carpeta"), hacer: () => void C.abrir(a.ruta).catch(() => {}) },
        ...comunes(a.ruta, { ruta: a.ruta, nombre: path_base_name(a.ruta), tam: a.bytes, carpeta: false }),
      ],
    });
  };
  const cerrar_menu = useCallback(() => setMenu(null), []);
  const al_menu = (e: React.MouseEvent, abrir_menu: (x: number, y: number) => void) => {
    e.preventDefault();
    e.stopPropagation();
    if (e.clientX === 0 && e.clientY === 0) {
      const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
      abrir_menu(r.left + 8, r.bottom);
    } else abrir_menu(e.clientX, e.clientY);
  };
  const boton_mas = (abrir_menu: (x: number, y: number) => void) => <BotonMas abrir={abrir_menu} />;

  const nombre_sueltos = t("Archivos sueltos");
  const del_mapa = useMemo(() => carpetas_del_mapa(visibles, sueltos, nombre_sueltos), [visibles, sueltos, nombre_sueltos]);
  const elegir_caja = (c: CarpetaMapa) => (c.sueltos ? setVista("sueltos") : entrar(c));

  // Tables
  const valor_carpeta = useCallback(
    (n: NodoVista, c: ColCarpeta) => {
      if (c === "nombre") return actual ? n.nombre : n.ruta;
      if (c === "cambio") return crece?.filas.get(n.ruta.toLowerCase()) ?? null;
      if (c === "disco") {
        const d = drive_of_path(n.ruta, discos);
        return d && d.total > 0 ? n.tam / d.total : null;
      }
      return n.tam;
    },
    [actual, crece, discos],
  );
  // The tables sort only while shown: a level can hold thousands of folders.
  const en_tabla = vista === "carpetas";
  const tabla = sortable_list<NodoVista, ColCarpeta>(
    useMemo(
      () =>
        !en_tabla
          ? []
          : visibles.filter((n) => !nombre || n.nombre.toLowerCase().includes(nombre.toLowerCase()) || (!actual && n.ruta.toLowerCase().includes(nombre.toLowerCase()))),
      [en_tabla, visibles, nombre, actual],
    ),
    valor_carpeta,
    "tam",
    "desc",
    ["nombre"],
  );
  const valor_archivo = useCallback(
    (g: Grande, c: ColArchivo) => {
      if (c === "nombre") return path_base_name(g.ruta);
      if (c === "modificado") return g.modificado || null;
      if (c === "disco") {
        const d = drive_of_path(g.ruta, discos);
        return d && d.total > 0 ? g.bytes / d.total : null;
      }
      return g.bytes;
    },
    [discos],
  );
  const en_archivos = vista === "archivos";
  const tabla_archivos = sortable_list<Grande, ColArchivo>(
    useMemo(() => (!en_archivos ? [] : filtrados.filter((g) => !nombre || path_base_name(g.ruta).toLowerCase().includes(nombre.toLowerCase()))), [en_archivos, filtrados, nombre]),
    valor_archivo,
    "tam",
    "desc",
    ["nombre"],
  );
  const mayor_carpeta = visibles.reduce((mx, n) => Math.max(mx, n.tam), 1);

  const hay_filtros = filtros.tipo !== null || filtros.edad !== null || filtros.tamano !== null;
  const figuras = (
    <div className="figuras">
      <div className="figura">
        <span className="rotulo-figura">{actual ? t("Esta carpeta") : t("Total analizado")}</span>
        <b className="cifra">{format_size_text(tam_carpeta)}</b>
        <span className="ayuda">
          {actual
            ? disco && disco.total > 0
              ? t("{pct} del disco {letra}", { pct: format_percent(tam_carpeta / disco.total), letra: disco.letra })
              : ""
            : plural_text(raices.length, "{n} lugar", "{n} lugares")}
        </span>
      </div>
      <div className="figura">
        <span className="rotulo-figura">{t("Archivos")}</span>
        <b className="cifra">{format_integer(archivos)}</b>
        <span className="ayuda">{plural_text(visibles.length, "{n} subcarpeta", "{n} subcarpetas")}</span>
      </div>
      <div className="figura">
        <span className="rotulo-figura">{t("Sólo en la nube")}</span>
        <b className="cifra">{format_size_text(nube)}</b>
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

  const cuerpo_mapa = nivel.error ? null : visibles.length === 0 && sueltos <= MIB && !nivel.cargando ? (
    <div className="vacio">
      <p>{t("Esta carpeta no tiene subcarpetas.")}</p>
      <button type="button" className="boton" onClick={volver} disabled={!camino.length}>
        {t("Volver")}
      </button>
    </div>
  ) : (
    <Mapa carpetas={del_mapa} total={tam_carpeta} entrar={elegir_caja} menu={menu_carpeta} />
  );

  const fecha_crece = crece?.desde ? format_date(crece.desde) : "";
  const tabla_carpetas = (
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
          const d = disco_de(n.ruta);
          const cambio = crece?.filas.get(n.ruta.toLowerCase());
          const nube_n = Math.max(0, n.tam - n.local);
          return (
            <tr
              key={n.ruta}
              className="fila-clic"
              onClick={() => entrar(n)}
              onContextMenu={(e) => al_menu(e, (x, y) => menu_carpeta(n, x, y))}
            >
              <td>
                <button type="button" className="enlace-fila nombre-largo" onClick={(e) => (e.stopPropagation(), entrar(n))} title={n.ruta}>
                  {actual ? n.nombre : n.ruta}
                </button>
                <span className="ayuda bloque">
                  {plural_text(n.archivos, "{n} archivo", "{n} archivos")}
                  {nube_n > MIB ? ` · ${t("{tam} sólo en la nube", { tam: format_size_text(nube_n) })}` : ""}
                </span>
                <span className="barra-doble" aria-hidden="true">
                  <span className="parte-local" style={{ width: `${(Math.min(n.local, n.tam) / mayor_carpeta) * 100}%` }} />
                  <span className="parte-nube" style={{ width: `${(nube_n / mayor_carpeta) * 100}%` }} />
                </span>
              </td>
              <td className="cifra">{format_size_text(n.tam)}</td>
              <td className="cifra">{format_percent(tam_carpeta > 0 ? n.tam / tam_carpeta : 0)}</td>
              <td className="cifra">{d && d.total > 0 ? format_percent(n.tam / d.total) : "—"}</td>
              <td className={`cifra${cambio ? (cambio > 0 ? " crece" : " baja") : ""}`}>
                {cambio ? `${cambio > 0 ? "▲" : "▼"} ${format_size_text(Math.abs(cambio))}` : "—"}
              </td>
              <td>
                <span className="acciones-fila">
                  {boton_mas((x, y) => menu_carpeta(n, x, y))}
                  <button type="button" className="boton fantasma chico" onClick={(e) => (e.stopPropagation(), void C.abrir(n.ruta).catch(() => {}))} title={t("Abrir la carpeta")} aria-label={t("Abrir la carpeta")}>
                    ↗
                  </button>
                </span>
              </td>
            </tr>
          );
        })}
        {sueltos > MIB && (
          <tr className="fila-clic" onClick={() => setVista("sueltos")}>
            <td colSpan={6}>
              <button type="button" className="enlace-fila" title={t("Ver los archivos sueltos de esta carpeta")} onClick={(e) => (e.stopPropagation(), setVista("sueltos"))}>
                {t("Archivos sueltos en esta carpeta")} · <span className="cifra">{format_size_text(sueltos)}</span>
              </button>
            </td>
          </tr>
        )}
      </tbody>
    </table>
  );

  const tabla_grandes = tabla_archivos.lista.length ? (
    <table className="tabla-explorar">
      <thead>
        <tr>
          <Cabeza columna="nombre" etiqueta={t("Archivo")} t={tabla_archivos} />
          <Cabeza columna="modificado" etiqueta={t("Modificado")} t={tabla_archivos} />
          <Cabeza columna="tam" etiqueta={t("Tamaño")} t={tabla_archivos} />
          <Cabeza columna="pct" etiqueta={t("% carpeta")} t={tabla_archivos} />
          <Cabeza columna="disco" etiqueta={t("% disco")} t={tabla_archivos} />
          <th>
            <span className="oculto">{t("Vista previa")}</span>
          </th>
        </tr>
      </thead>
      <tbody>
        {tabla_archivos.lista.map((g) => {
          const d = disco_de(g.ruta);
          return (
            <tr
              key={g.ruta}
              onContextMenu={(e) => al_menu(e, (x, y) => menu_archivo(g, x, y))}
            >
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
              <td className="cifra">{format_percent(tam_carpeta > 0 ? g.bytes / tam_carpeta : 0)}</td>
              <td className="cifra">{d && d.total > 0 ? format_percent(g.bytes / d.total) : "—"}</td>
              <td className="acciones-fila">
                {boton_mas((x, y) => menu_archivo(g, x, y))}
                <button type="button" className="boton chico" onClick={() => setDialogo({ tipo: "previa", ruta: g.ruta })}>
                  {t("Vista previa")}
                </button>
                <button type="button" className="boton chico" onClick={() => void C.abrir(g.ruta).catch(() => {})}>
                  {t("Mostrar en el Explorador")}
                </button>
              </td>
            </tr>
          );
        })}
      </tbody>
    </table>
  ) : (
    <p className="ayuda">{t("No hay archivos con estos filtros.")}</p>
  );

  const diez = filtrados.slice(0, 10);
  const graficos = (
    <div className="graficos">
      <section className="tarjeta grafico">
        <h2>{raiz ? t("Tipos de archivo en {ruta}", { ruta: raiz.ruta }) : t("Tipos de archivo")}</h2>
        <p className="ayuda">{t("Haz clic para filtrar")}</p>
        <Anillo
          porciones={tipos.map((x) => ({ clave: x.tipo, etiqueta: t(x.tipo), bytes: x.bytes }))}
          elegida={filtros.tipo}
          elegir={(tipo) => filtrar({ tipo })}
        />
      </section>
      <section className="tarjeta grafico">
        <h2>{actual ? t("Los archivos más grandes de esta carpeta") : t("Los archivos más grandes")}</h2>
        <p className="ayuda">{t("Haz clic para filtrar")}</p>
        {diez.length ? (
          <Barras barras={diez.map((g) => ({ clave: g.ruta, etiqueta: path_base_name(g.ruta), bytes: g.bytes }))} elegir={(ruta) => setDialogo({ tipo: "previa", ruta })} />
        ) : (
          <p className="ayuda">{hay_filtros ? t("No hay archivos grandes aquí con estos filtros.") : t("No hay archivos grandes aquí.")}</p>
        )}
      </section>
      <section className="tarjeta grafico">
        <h2>{t("Antigüedad (última modificación)")}</h2>
        <p className="ayuda">{t("Haz clic para filtrar")}</p>
        <Barras
          conteo
          barras={EDADES.map(([c]) => {
            const x = edades.find((e) => e.tipo === c);
            return { clave: c, etiqueta: t(c), bytes: x?.bytes ?? 0, cantidad: x?.cantidad ?? 0 };
          })}
          elegida={filtros.edad}
          elegir={(edad) => filtrar({ edad })}
        />
      </section>
      <section className="tarjeta grafico">
        <h2>{t("Archivos según su tamaño")}</h2>
        <p className="ayuda">{t("Haz clic para filtrar")}</p>
        <Barras
          conteo
          barras={TAMANOS.map(([c]) => {
            const x = tamanos.find((e) => e.tipo === c);
            return { clave: c, etiqueta: t(c), bytes: x?.bytes ?? 0, cantidad: x?.cantidad ?? 0 };
          })}
          elegida={filtros.tamano}
          elegir={(tamano) => filtrar({ tamano })}
        />
      </section>
    </div>
  );

  const chips_vista: [VistaExplorar, string][] = [
    ["mapa", t("Mapa")],
    ["carpetas", t("Lista")],
    ["archivos", `${t("Archivos más grandes")} (${format_integer(filtrados.length)})`],
  ];
  if (actual) chips_vista.push(["sueltos", t("Archivos de esta carpeta")]);

  // The export holds what is shown: the large files of that view, otherwise
  // the folders of this level (in the table's order when the table is shown).
  const exportar =
    vista === "archivos" ? (
      <BotonExportar tipo="archivos grandes" construir={() => large_files_csv(tabla_archivos.lista, discos)} />
    ) : (
      <BotonExportar tipo="carpetas" construir={() => folders_csv(vista === "carpetas" ? tabla.lista : visibles, discos, actual ? actual.tam : null)} />
    );

  let cuerpo: React.ReactNode;
  if (vista === "sueltos" && actual) {
    cuerpo = <Sueltos ruta={actual.ruta} quitadas={quitadas} menu={menu_archivo} previa={(ruta) => setDialogo({ tipo: "previa", ruta })} />;
  } else if (vista === "carpetas") cuerpo = tabla_carpetas;
  else if (vista === "archivos") cuerpo = tabla_grandes;
  else cuerpo = cuerpo_mapa;

  return (
    <section className="vista explorar">
      <header className="titular con-acciones">
        <div>
          <div className="ceja">{t("Qué ocupa espacio")}</div>
          <h1>{t("Explorar")}</h1>
          <p>{t("Carpeta por carpeta, con el porcentaje que ocupa cada una dentro de la carpeta y del disco. Haz clic en los gráficos para filtrar; lo que está sólo en la nube se ve rayado.")}</p>
        </div>
        <div className="titular-acciones">
          {actual && (
            <button type="button" className="boton" title={t("Vuelve a analizar sólo esta carpeta, sin recorrer todo el disco")} onClick={() => m.request_analysis([actual.ruta])}>
              {t("Analizar sólo esta carpeta")}
            </button>
          )}
          {exportar}
        </div>
      </header>
      <Buscador abrir_carpeta={saltar} />
      <nav className="migas" aria-label={t("Carpetas")}>
        <button type="button" className="boton chico" onClick={volver} disabled={!camino.length} title={t("Volver a la carpeta anterior (Retroceso)")}>
          ← {t("Volver")}
        </button>
        <ol>
          <li>
            <button type="button" className="miga" onClick={() => cargar([])} aria-current={camino.length === 0 ? "location" : undefined}>
              {t("Todo lo analizado")}
            </button>
          </li>
          {camino.map((n, i) => (
            <li key={`${i}:${n.ruta}`}>
              <button type="button" className="miga nombre-largo" onClick={() => cargar(camino.slice(0, i + 1))} aria-current={i === camino.length - 1 ? "location" : undefined}>
                {i === 0 ? n.ruta : n.nombre}
              </button>
            </li>
          ))}
        </ol>
      </nav>
      {figuras}
      <div className="barra-filtros">
        <div className="chips" role="group" aria-label={t("Vista")}>
          {chips_vista.map(([v, texto]) => (
            <button key={v} type="button" className={`chip${vista === v ? " on" : ""}`} aria-pressed={vista === v} onClick={() => setVista(v)}>
              {texto}
            </button>
          ))}
        </div>
        {hay_filtros && (
          <div className="chips">
            {filtros.tipo !== null && (
              <button type="button" className="chip filtro" onClick={() => setFiltros((f) => ({ ...f, tipo: null }))}>
                {t("Tipo: {tipo}", { tipo: t(filtros.tipo) })} ×
              </button>
            )}
            {filtros.edad !== null && (
              <button type="button" className="chip filtro" onClick={() => setFiltros((f) => ({ ...f, edad: null }))}>
                {t(filtros.edad)} ×
              </button>
            )}
            {filtros.tamano !== null && (
              <button type="button" className="chip filtro" onClick={() => setFiltros((f) => ({ ...f, tamano: null }))}>
                {t(filtros.tamano)} ×
              </button>
            )}
            <button type="button" className="chip" onClick={() => setFiltros(SIN_FILTROS)}>
              {t("Ver todo")}
            </button>
          </div>
        )}
        {(vista === "carpetas" || vista === "archivos") && (
          <input
            type="search"
            className="campo-nombre"
            value={nombre}
            onChange={(e) => setNombre(e.target.value)}
            placeholder={vista === "archivos" ? t("Buscar por nombre o extensión") : t("Buscar carpeta")}
            aria-label={vista === "archivos" ? t("Buscar por nombre o extensión") : t("Buscar carpeta")}
          />
        )}
      </div>
      {nivel.error && <p className="error" role="alert">{t("No se pudo: {error}", { error: nivel.error })}</p>}
      <div className="cuerpo-explorar" aria-busy={nivel.cargando}>
        {cuerpo}
      </div>
      {graficos}
      {menu && <MenuContexto x={menu.x} y={menu.y} entradas={menu.entradas} cerrar={cerrar_menu} />}
      {dialogo?.tipo === "previa" && <VistaPrevia ruta={dialogo.ruta} cerrar={() => setDialogo(null)} />}
      {dialogo?.tipo === "quees" && <QueEsCarpeta nombre={dialogo.nombre} ruta={dialogo.ruta} cerrar={() => setDialogo(null)} />}
      {dialogo?.tipo === "ignorar" && <IgnorarCarpeta nombre={dialogo.nombre} ruta={dialogo.ruta} cerrar={() => setDialogo(null)} />}
      {dialogo?.tipo === "papelera" && <MandarPapelera o={dialogo.o} hecho={quitar} cerrar={() => setDialogo(null)} />}
    </section>
  );
}
