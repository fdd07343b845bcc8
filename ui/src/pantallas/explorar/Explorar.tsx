// Explorar: where the space of the shown analysis goes, folder by folder.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import * as C from "../../cliente/comandos";
import { texto_error } from "../../cliente/puente";
import type { Ajustes, CarpetaHallada, NodoVista, Resumen } from "../../cliente/tipos";
import { t } from "../../textos/idioma";
import { format_integer } from "../../textos/formatos";
import { drive_of_path, path_base_name } from "../../textos/rutas";
import { useBackHandler, useMarco } from "../../marco/contexto";
import { sortable_list } from "../../marco/widgets";
import { avisar_fallo, sin_aviso } from "../../marco/fallos";
import { VistaPrevia } from "../comunes/VistaPrevia";
import { QueEsCarpeta } from "../comunes/QueEs";
import { IgnorarCarpeta } from "../comunes/Ignorar";
import { MandarPapelera, type Objetivo } from "../comunes/Papelera";
import { Mapa } from "./Mapa";
import { Buscador } from "./Buscador";
import { Sueltos } from "./Sueltos";
import { BotonExportar } from "../informes/Botones";
import { folders_csv, large_files_csv } from "../../informes/csv";
import { MenuContexto, type Entrada } from "./MenuContexto";
import { TablaCarpetas, TablaGrandes, type ColArchivo, type ColCarpeta } from "./Tablas";
import { BarraFiltros, Figuras, Migas, PanelGraficos, type VistaExplorar } from "./Paneles";
import {
  MIB,
  SIN_FILTROS,
  anillo_de_tipos,
  bytes_sueltos,
  camino_hasta,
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
import { crecimiento_de, grandes_de, nodos } from "./formas";
import "./explorar.css";

type Dialogo =
  | { tipo: "previa"; ruta: string }
  | { tipo: "quees"; nombre: string; ruta: string }
  | { tipo: "ignorar"; nombre: string; ruta: string }
  | { tipo: "papelera"; o: Objetivo };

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
    const id = Number(resultado.registro_id);
    // Growth is measured against an earlier complete analysis: with none
    // saved there is nothing to ask.
    C.analisis_anteriores()
      .then((l) => (Array.isArray(l) && l.filter((x) => !x.cancelado).length >= 2 ? C.crecimiento(id) : null))
      .then((v) => vivo && setCrece(crecimiento_de(v)))
      // Without an earlier analysis (or the command) the column says so itself.
      .catch(sin_aviso);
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
  const discos = useMemo(() => (Array.isArray(resultado.discos) ? resultado.discos : []), [resultado.discos]);
  const disco = actual ? drive_of_path(actual.ruta, discos) : undefined;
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
  const previa = (ruta: string) => setDialogo({ tipo: "previa", ruta });

  // Context menus
  const comunes = (ruta: string, o: Objetivo, protegida = false): Entrada[] => {
    const l: Entrada[] = [{ texto: t("Copiar la ruta"), hacer: () => void navigator.clipboard?.writeText(ruta).catch(avisar_fallo) }];
    // A folder the backend would refuse is not offered: the entry says why instead.
    if (!ajustes.solo_mirar)
      l.push({
        texto: t("Mandar a la papelera…"),
        hacer: () => setDialogo({ tipo: "papelera", o }),
        peligro: true,
        ...(protegida ? { apagada: t("Quorvane nunca manda esto a la papelera: es un disco entero, una carpeta de Windows o una de tus carpetas personales.") } : {}),
      });
    return l;
  };
  const menu_carpeta = (n: NodoVista, x: number, y: number) => {
    const nom = nombre_a_mostrar(n);
    setMenu({
      x,
      y,
      entradas: [
        { texto: t("Abrir la carpeta"), hacer: () => void C.abrir(n.ruta).catch(avisar_fallo) },
        { texto: t("¿Qué es esta carpeta?"), hacer: () => setDialogo({ tipo: "quees", nombre: nom, ruta: n.ruta }) },
        { texto: t("Analizar sólo esta carpeta"), hacer: () => m.request_analysis([n.ruta]) },
        { texto: t("Siempre ignorar esta carpeta"), hacer: () => setDialogo({ tipo: "ignorar", nombre: nom, ruta: n.ruta }) },
        ...comunes(n.ruta, { ruta: n.ruta, nombre: nom, tam: n.tam, carpeta: true }, n.protegida === true),
      ],
    });
  };
  const menu_archivo = (a: { ruta: string; bytes: number }, x: number, y: number) => {
    setMenu({
      x,
      y,
      entradas: [
        { texto: t("Vista previa"), hacer: () => previa(a.ruta) },
        { texto: t("Abrir"), hacer: () => void C.abrir_archivo(a.ruta).catch(() => C.abrir(a.ruta).catch(avisar_fallo)) },
        { texto: t("Mostrar en la carpeta"), hacer: () => void C.abrir(a.ruta).catch(avisar_fallo) },
        ...comunes(a.ruta, { ruta: a.ruta, nombre: path_base_name(a.ruta), tam: a.bytes, carpeta: false }),
      ],
    });
  };
  const cerrar_menu = useCallback(() => setMenu(null), []);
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
    cuerpo = <Sueltos ruta={actual.ruta} quitadas={quitadas} menu={menu_archivo} previa={previa} />;
  } else if (vista === "carpetas")
    cuerpo = (
      <TablaCarpetas
        tabla={tabla}
        arriba={!actual}
        crece={crece}
        tam_carpeta={tam_carpeta}
        mayor={mayor_carpeta}
        sueltos={sueltos}
        discos={discos}
        entrar={entrar}
        menu={menu_carpeta}
        ver_sueltos={() => setVista("sueltos")}
      />
    );
  else if (vista === "archivos") cuerpo = <TablaGrandes tabla={tabla_archivos} tam_carpeta={tam_carpeta} discos={discos} menu={menu_archivo} previa={previa} />;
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
      <Migas camino={camino} ir={cargar} volver={volver} />
      <Figuras
        actual={actual}
        disco={disco}
        tam={tam_carpeta}
        archivos={archivos}
        lugares={raices.length}
        subcarpetas={visibles.length}
        nube={nube}
      />
      <BarraFiltros
        vistas={chips_vista}
        vista={vista}
        elegir_vista={setVista}
        filtros={filtros}
        poner_filtros={setFiltros}
        nombre={nombre}
        poner_nombre={setNombre}
      />
      {nivel.error && <p className="error" role="alert">{t("No se pudo: {error}", { error: nivel.error })}</p>}
      <div className="cuerpo-explorar" aria-busy={nivel.cargando}>
        {cuerpo}
      </div>
      <PanelGraficos
        raiz={raiz}
        actual={actual}
        tipos={tipos}
        diez={filtrados.slice(0, 10)}
        edades={edades}
        tamanos={tamanos}
        filtros={filtros}
        filtrar={filtrar}
        previa={previa}
      />
      {menu && <MenuContexto x={menu.x} y={menu.y} entradas={menu.entradas} cerrar={cerrar_menu} />}
      {dialogo?.tipo === "previa" && <VistaPrevia ruta={dialogo.ruta} cerrar={() => setDialogo(null)} />}
      {dialogo?.tipo === "quees" && <QueEsCarpeta nombre={dialogo.nombre} ruta={dialogo.ruta} cerrar={() => setDialogo(null)} />}
      {dialogo?.tipo === "ignorar" && <IgnorarCarpeta nombre={dialogo.nombre} ruta={dialogo.ruta} cerrar={() => setDialogo(null)} />}
      {dialogo?.tipo === "papelera" && <MandarPapelera o={dialogo.o} hecho={quitar} cerrar={() => setDialogo(null)} />}
    </section>
  );
}
