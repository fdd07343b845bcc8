// The suggestions screen: how much can go, charts, filters, one card per
// finding and the items the user postponed.
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import * as C from "../../cliente/comandos";
import { texto_error } from "../../cliente/puente";
import type { Hallazgo, Resumen } from "../../cliente/tipos";
import { useMarco, useEscapeClose } from "../../marco/contexto";
import { t } from "../../textos/idioma";
import { format_integer, format_percent, format_size_text, plural_text } from "../../textos/formatos";
import { path_base_name, path_parent } from "../../textos/rutas";
import { findings_csv } from "../../informes/csv";
import { BotonExportar, BotonInformeCliente, BotonInformePdf } from "../informes/Botones";
import { AvisoAnalisis } from "../comunes/AvisoAnalisis";
import { Anillo } from "../comunes/Graficos";
import { Tarjeta, type Eleccion } from "./Tarjeta";
import { DialogoPlan } from "./Dialogos";
import { DialogoPorQue } from "./PorQue";
import { NotaSensor } from "./Sensor";
import { leer_hallazgo } from "./forma";
import {
  aviso_actualizacion,
  cabecera,
  candidatos_plan,
  cuentas,
  elementos,
  lista_filtrada,
  nombre_disco,
  por_disco,
  por_grupo,
  suma_local,
  texto_hasta,
  visibles,
  type Filtro,
} from "./logica";
import { CuentaGoogle } from "../discos/CuentaGoogle";
import { suggested_destination, suggestion_cards } from "../discos/cuenta_google";
import "./sugerencias.css";

interface Props {
  resultado: Resumen;
  solo_mirar: boolean;
  anteriores: string[] | null;
  volver: () => void;
}

// At the start every item of a risk-free finding is chosen, none of the others.
const eleccion_inicial = (h: Hallazgo): Eleccion => (h.riesgo === "seguro" ? "todos" : "ninguno");

export function PantallaSugerencias({ resultado: r, solo_mirar, anteriores, volver }: Props) {
  const [riesgo, setRiesgo] = useState<Filtro>("todas");
  const [grupo, setGrupo] = useState<string | null>(null);
  const [letra, setLetra] = useState<string | null>(null);
  const [elegidos, setElegidos] = useState<Map<string, Set<string>>>(() => new Map());
  const [dialogo, setDialogo] = useState<((cerrar: () => void) => ReactNode) | null>(null);
  const m = useMarco();
  const analisis = String(r.fecha ?? 0);
  const previo = useRef(analisis);
  // A new analysis brings new cards.
  if (previo.current !== analisis) {
    previo.current = analisis;
    setElegidos(new Map());
  }
  const c = useMemo(() => cuentas(r), [r]);
  const plan = useMemo(() => candidatos_plan(r, letra), [r, letra]);
  const plan_local = plan.reduce((s, h) => s + h.local, 0);
  const cab = useMemo(() => cabecera(r, candidatos_plan(r, null).reduce((s, h) => s + h.local, 0)), [r]);
  const lista = useMemo(() => lista_filtrada(r, riesgo, grupo, letra), [r, riesgo, grupo, letra]);
  const grupos = useMemo(() => por_grupo(r), [r]);
  const filas_disco = useMemo(() => por_disco(r), [r]);
  const actualizacion = useMemo(() => aviso_actualizacion(r), [r]);
  const pospuestos = r.hallazgos.filter((h) => h.pospuestos.length > 0);
  const n_pospuestos = pospuestos.reduce((s, h) => s + h.pospuestos.length, 0);
  const hay_filtro = riesgo !== "todas" || grupo !== null || letra !== null;
  const ver_todo = () => {
    setRiesgo("todas");
    setGrupo(null);
    setLetra(null);
  };
  useEscapeClose(() => (letra ? setLetra(null) : setGrupo(null)), (grupo !== null || letra !== null) && !dialogo);
  const abrir_dialogo = (nodo: (cerrar: () => void) => ReactNode) => setDialogo(() => nodo);
  const cerrar_dialogo = () => setDialogo(null);
  const abrir_plan = () => {
    if (m.show_unfinished_operation()) return;
    m.open_background_operation((quitar, id) => <DialogoPlan candidatos={plan} quitar={quitar} id={id} />);
  };
  const elegidos_de = (h: Hallazgo) => elegidos.get(h.id) ?? eleccion_inicial(h);
  const elegir = (id: string) => (rutas: Set<string>) => setElegidos((e) => new Map(e).set(id, rutas));
  return (
    <section className="vista sugerencias">
      <header className="titular con-acciones">
        <div>
        <div className="ceja">{t("Analizar y sugerir")}</div>
        <h1>{cab.titulo}</h1>
        {cab.lineas.map((l) => (
          <p key={l}>{l}</p>
        ))}
        <p>{cab.parrafo}</p>
        <ol className="pasos" aria-label={t("Pasos")}>
          <li className="hecho">{t("Elegiste dónde buscar")}</li>
          <li className="hecho">{t("Se analizó")}</li>
          <li className="actual" aria-current="step">
            {t("Revisa y decide")}
          </li>
        </ol>
        </div>
        <div className="titular-acciones">
          <BotonExportar tipo="sugerencias" construir={() => findings_csv(r)} />
          <BotonInformePdf resumen={r} />
          <BotonInformeCliente resumen={r} />
          {!solo_mirar && plan.length > 0 && (
            <button type="button" className="boton prim" onClick={abrir_plan}>
              {t("Liberar {tam} con un botón", { tam: format_size_text(plan_local) })}
            </button>
          )}
          <button type="button" className="boton fantasma" onClick={() => abrir_dialogo((cerrar) => <DialogoPorQue cerrar={cerrar} />)}>
            {t("¿Por qué no aparece algo?")}
          </button>
        </div>
      </header>
      <AvisoAnalisis resultado={r} anteriores={anteriores} volver={volver} />
      {actualizacion && (
        <div className="nota aviso-actualizacion" role="note">
          <b>{actualizacion[0]}</b> {actualizacion.slice(1).join(" ")}
        </div>
      )}
      <NotaSensor />
      {suggestion_cards(r.discos ?? [], r.raices ?? []).map((x) => (
        <CuentaGoogle key={x.disco.letra} disco={x.disco} compacta={x.compacta} en_mi_unidad={x.en_mi_unidad} sugerido={suggested_destination(r.discos ?? [])} unidades={r.discos ?? []} />
      ))}
      {solo_mirar && <p className="nota">{t('Estás en modo "sólo mirar": puedes revisar todo, pero Quorvane no hace cambios. Se cambia en Ajustes.')}</p>}
      <div className="figuras">
        <button type="button" className={`figura${riesgo === "seguro" ? " on" : ""}`} aria-pressed={riesgo === "seguro"} disabled={c.seguros.length === 0} onClick={() => setRiesgo((x) => (x === "seguro" ? "todas" : "seguro"))}>
          <span>{t("Sin riesgo")}</span>
          <b className="cifra">{format_size_text(c.sin_riesgo)}</b>
          <small>{plural_text(c.seguros.length, "{n} sugerencia", "{n} sugerencias")}</small>
        </button>
        <button type="button" className={`figura${riesgo === "revisar" ? " on" : ""}`} aria-pressed={riesgo === "revisar"} disabled={c.a_revisar.length === 0} onClick={() => setRiesgo((x) => (x === "revisar" ? "todas" : "revisar"))}>
          <span>{t("Para revisar")}</span>
          <b className="cifra">{format_size_text(c.revisar)}</b>
          <small>{plural_text(c.a_revisar.length, "{n} sugerencia", "{n} sugerencias")}</small>
        </button>
        <div className="figura">
          <span>{t("Revisado")}</span>
          <b className="cifra">{format_size_text(r.bytes)}</b>
          <small>{plural_text(r.archivos, "{n} archivo", "{n} archivos")}</small>
        </div>
        <div className="figura">
          <span>{t("No te interesan")}</span>
          <b className="cifra">{format_integer(n_pospuestos)}</b>
          <small>{t("elementos pospuestos")}</small>
        </div>
      </div>
      <div className="graficos">
        <section className="tarjeta grafico">
          <h2>{t("Qué se puede recuperar, por tipo")}</h2>
          <p className="ayuda">{t("Haz clic en un tipo para filtrar")}</p>
          {grupos.length === 0 ? <p className="ayuda">{t("Nada para mostrar.")}</p> : <Anillo porciones={grupos} elegida={grupo} elegir={(g) => setGrupo((x) => (x === g ? null : g))} rotulo={t("sumando todo")} />}
        </section>
        <section className="tarjeta grafico">
          <h2>{t("Cómo quedaría cada disco")}</h2>
          <p className="ayuda">{t("Haz clic en un disco para filtrar")}</p>
          <ul className="filas-disco">
            {filas_disco.map((f) => {
              const d = f.disco;
              const total = Math.max(1, d.total);
              const libre_despues = d.libre + f.recupera;
              const poco = d.libre / total < 0.1;
              const quedan = Math.max(0, f.usado - f.recupera - f.revisa);
              return (
                <li key={d.letra}>
                  <button type="button" className={`fila-disco${letra === d.letra ? " on" : ""}`} aria-pressed={letra === d.letra} onClick={() => setLetra((x) => (x === d.letra ? null : d.letra))}>
                    <span className="nombre-largo">
                      <b>{nombre_disco(d)}</b>{" "}
                      <small className="cifra">
                        {t("{libre} libres", { libre: format_size_text(d.libre) })}
                        {f.recupera > 0 ? ` → ${format_size_text(libre_despues)}` : ""} · {t("{pct} libre", { pct: format_percent(libre_despues / total) })}
                      </small>
                    </span>
                    <span className="barra-disco" aria-hidden="true">
                      <span className="usado" style={{ width: `${poco ? Math.max(0, 100 - ((f.recupera + f.revisa) / total) * 100) : (quedan / total) * 100}%` }} />
                      <span className="recupera" style={{ width: `${(f.recupera / total) * 100}%` }} />
                      <span className="revisa" style={{ width: `${(f.revisa / total) * 100}%` }} />
                    </span>
                  </button>
                </li>
              );
            })}
          </ul>
          <ul className="leyenda-disco" aria-hidden="true">
            <li className="usado">{t("Usado")}</li>
            <li className="recupera">{t("Se recupera sin riesgo")}</li>
            <li className="revisa">{t("Para revisar")}</li>
            <li className="libre">{t("Libre")}</li>
          </ul>
        </section>
      </div>
      <div className="filtros">
        <div role="tablist" aria-label={t("Riesgo")}>
          {(
            [
              ["todas", t("Todas"), visibles(r).length],
              ["seguro", t("Sin riesgo"), c.seguros.length],
              ["revisar", t("Para revisar"), c.a_revisar.length],
            ] as [Filtro, string, number][]
          ).map(([k, etiqueta, n]) => (
            <button key={k} type="button" role="tab" aria-selected={riesgo === k} className={`pestana${riesgo === k ? " on" : ""}`} onClick={() => setRiesgo(k)}>
              {etiqueta} <span className="cifra">{format_integer(n)}</span>
            </button>
          ))}
        </div>
        {grupo !== null && (
          <button type="button" className="chip on" onClick={() => setGrupo(null)}>
            {t("Tipo: {tipo}", { tipo: grupo })} ×
          </button>
        )}
        {letra !== null && (
          <button type="button" className="chip on" onClick={() => setLetra(null)}>
            {t("Disco {letra}", { letra })} ×
          </button>
        )}
        {hay_filtro && (
          <button type="button" className="enlace" onClick={ver_todo}>
            {t("Ver todo")}
          </button>
        )}
      </div>
      <div className="lista-hallazgos">
        {lista.map((h) => (
          <Tarjeta key={`${analisis}|${h.id}`} h={h} discos={r.discos} solo_mirar={solo_mirar} elegidos={elegidos_de(h)} elegir={elegir(h.id)} abrir_dialogo={abrir_dialogo} />
        ))}
        {lista.length === 0 &&
          (hay_filtro ? (
            <p className="vacio">
              {t("No hay sugerencias con estos filtros.")}{" "}
              <button type="button" className="enlace" onClick={ver_todo}>
                {t("Ver todo")}
              </button>
            </p>
          ) : (
            <p className="vacio">{t("No hay nada para sugerir aquí. Tu disco está en orden.")}</p>
          ))}
      </div>
      {pospuestos.length > 0 && <Pospuestos hallazgos={pospuestos} />}
      {dialogo?.(cerrar_dialogo)}
    </section>
  );
}

function Pospuestos({ hallazgos }: { hallazgos: Hallazgo[] }) {
  const m = useMarco();
  const [abierto, setAbierto] = useState(false);
  const [error, setError] = useState("");
  const vivo = useRef(true);
  useEffect(
    () => () => {
      vivo.current = false;
    },
    [],
  );
  const todos = hallazgos.flatMap((h) => h.pospuestos);
  const volver = async (h: Hallazgo, rutas: string[]) => {
    setError("");
    try {
      const r = await C.reincluir(h.id, rutas);
      if (vivo.current) m.replace_finding(leer_hallazgo(r), h.id);
    } catch (e) {
      if (vivo.current) setError(texto_error(e));
    }
  };
  return (
    <section className="tarjeta pospuestos" aria-label={t("No te interesan por ahora")}>
      {error && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
      <h2>{t("No te interesan por ahora")}</h2>
      <p>
        {t('{elementos} ({tam}) que marcaste "No me interesa". Siguen apareciendo aquí para que puedas volver a incluirlos.', {
          elementos: elementos(todos.length),
          tam: format_size_text(suma_local(todos)),
        })}{" "}
        <button type="button" className="enlace" aria-expanded={abierto} onClick={() => setAbierto((x) => !x)}>
          {abierto ? t("Ocultar") : t("Ver")}
        </button>
      </p>
      {abierto &&
        hallazgos.map((h) => (
          <div key={h.id} className={`grupo-pospuestos tono-borde-${h.riesgo === "seguro" ? "bien" : h.riesgo === "cuidado" ? "peligro" : "revisar"}`}>
            <h3>
              {h.titulo}{" "}
              {h.pospuestos.length > 1 && (
                <button type="button" className="enlace" onClick={() => volver(h, h.pospuestos.map((x) => x.ruta))}>
                  {t("Volver a incluir todos")}
                </button>
              )}
            </h3>
            <ul>
              {h.pospuestos.map((x) => (
                <li key={x.ruta}>
                  <span className="nombre-largo" title={x.ruta}>
                    {path_base_name(x.ruta)} <small>{path_parent(x.ruta)}</small>
                  </span>
                  <small>{texto_hasta(x.hasta)}</small>
                  <span className="cifra">{format_size_text(x.local || x.bytes)}</span>
                  <button type="button" className="boton fantasma" onClick={() => volver(h, [x.ruta])}>
                    {t("Volver a incluir")}
                  </button>
                </li>
              ))}
            </ul>
          </div>
        ))}
    </section>
  );
}
