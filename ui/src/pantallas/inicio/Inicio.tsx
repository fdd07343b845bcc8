// The start screen: which drives and cloud folders to analyse, the folders
// left out of each, what to look for, and the start buttons.
import { useState } from "react";
import type { Ajustes, Aspecto, Inicio } from "../../cliente/tipos";
import { t } from "../../textos/idioma";
import { format_size_text, plural_text } from "../../textos/formatos";
import { useMarco } from "../../marco/contexto";
import { activas, alternar, elegidos, es_elegido, excluidas_en, lugares_de, type Lugar } from "./lugares";
import { QueBuscar } from "./QueBuscar";
import { SelectorCarpetas } from "./SelectorCarpetas";
import "./inicio.css";
import { avisar_fallo } from "../../marco/fallos";

function Nube() {
  return (
    <svg width="22" height="22" viewBox="0 0 24 24" aria-hidden="true" focusable="false">
      <path fill="currentColor" d="M7 18a5 5 0 0 1-.6-10A6 6 0 0 1 18 9a4.5 4.5 0 0 1-.5 9z" />
    </svg>
  );
}

function Tarjeta({ l, elegido, alternar: cambiar }: { l: Lugar; elegido: boolean; alternar: () => void }) {
  const d = l.disco;
  let titulo = l.nombre;
  let detalle: React.ReactNode = l.ruta;
  let barra: React.ReactNode = null;
  if (l.clase === "google" && d) {
    detalle = t("{usado} de {total} de tu cuenta de Google · sólo lee nombres y tamaños, no descarga nada", {
      usado: format_size_text(Math.max(0, d.total - d.libre)),
      total: format_size_text(d.total),
    });
  } else if (l.clase === "disco" && d) {
    titulo = d.etiqueta ? `${d.etiqueta} (${d.letra})` : t("Disco {letra}", { letra: d.letra });
    const usado = d.total > 0 ? Math.min(1, Math.max(0, (d.total - d.libre) / d.total)) : 0;
    const lleno = d.total > 0 && d.libre / d.total < 0.1;
    barra = (
      <span className={`barra-lugar${lleno ? " lleno" : ""}`} aria-hidden="true">
        <span style={{ width: `${usado * 100}%` }} />
      </span>
    );
    detalle = t("{libre} libres de {total}", { libre: format_size_text(d.libre), total: format_size_text(d.total) }) + (d.medio ? ` · ${d.medio}` : "");
  }
  return (
    <button type="button" className={`lugar${elegido ? " elegido" : ""}`} aria-pressed={elegido} onClick={cambiar}>
      <span className="lugar-icono">{l.clase === "disco" ? <span className="disco-icono" /> : <Nube />}</span>
      <span className="lugar-texto">
        <span className="lugar-titulo">
          {titulo}
          {l.clase === "disco" && d?.es_sistema && <span className="etiqueta-sistema">{t("Sistema")}</span>}
        </span>
        {barra}
        <span className="ayuda cifra">{detalle}</span>
      </span>
    </button>
  );
}

export function PantallaInicio({ inicio, ajustes, aspectos }: { inicio: Inicio; ajustes: Ajustes; aspectos: Aspecto[] }) {
  const m = useMarco();
  const [abierto, setAbierto] = useState<string | null>(null);
  const lugares = lugares_de(inicio);
  const seleccion = ajustes.seleccion ?? [];
  const excluidas = ajustes.excluidas ?? [];
  const apagados = ajustes.apagados ?? [];
  const hechos = elegidos(lugares, seleccion);
  const n = hechos.length;
  const cosas = activas(aspectos, apagados);
  const sin_nada = n === 0 || cosas === 0;
  const fuera = hechos.reduce((s, l) => s + excluidas_en(excluidas, l.ruta).length, 0);
  const con_disco = hechos.some((l) => l.clase === "disco");
  const hdd = hechos.some((l) => l.clase === "disco" && l.disco?.medio === "HDD");
  const texto_cosas = plural_text(cosas, "{n} cosa", "{n} cosas");
  let ayuda =
    fuera > 0
      ? t("Se buscan {cosas} y se omiten {carpetas}.", { cosas: texto_cosas, carpetas: plural_text(fuera, "{n} carpeta", "{n} carpetas") })
      : t("Se buscan {cosas}.", { cosas: texto_cosas });
  if (hdd) ayuda += " " + t("Los discos mecánicos (HDD) grandes pueden tardar bastante.");
  const analizar = (completo: boolean) => m.request_analysis(hechos.map((l) => l.ruta), completo);
  const guardar = (parte: Partial<Ajustes>) => void m.save_settings_change(parte).catch(avisar_fallo);

  return (
    <section className="vista inicio">
      <header className="titular">
        <div className="ceja">{t("Nuevo análisis")}</div>
        <h1>{t("¿Qué revisamos?")}</h1>
        <p>{t("Quorvane mira nombres, tamaños y fechas. No abre tus archivos, no descarga nada de la nube y no borra nada sin preguntarte.")}</p>
      </header>
      <div className="lugares" role="group" aria-label={t("Dónde buscar")}>
        {lugares.map((l) => (
          <Tarjeta key={l.ruta} l={l} elegido={es_elegido(l, hechos.map((x) => x.ruta))} alternar={() => guardar({ seleccion: alternar(lugares, seleccion, l) })} />
        ))}
      </div>
      <div className="tarjeta arranque">
        <QueBuscar aspectos={aspectos} apagados={apagados} guardar={(a) => guardar({ apagados: a })} />
        <label className="interruptor" title={t("Lee directamente la tabla de cada disco entero (NTFS): mucho más rápido en discos grandes. Windows te va a pedir permiso de administrador una vez por análisis. Las carpetas sueltas y la nube se analizan como siempre.")}>
          <input type="checkbox" checked={ajustes.rapido} onChange={(e) => guardar({ rapido: e.target.checked, rapido_elegido: true })} />
          <span>
            <b>{t("Análisis rápido")}</b>
            <span className="ayuda bloque">{t("Lee la tabla del disco: pide permiso de administrador")}</span>
          </span>
        </label>
        <p className="ayuda">{ayuda}</p>
        <div className="botones-arranque">
          <button type="button" className="boton prim grande" disabled={sin_nada} onClick={() => analizar(false)}>
            {n === 0 ? t("Analizar") : plural_text(n, "Analizar {n} lugar", "Analizar {n} lugares")}
          </button>
          {ajustes.rapido && con_disco && (
            <button
              type="button"
              className="boton"
              disabled={sin_nada}
              title={t("Con el análisis rápido, un disco ya analizado se actualiza leyendo sólo lo que cambió desde la última vez, en segundos. Esto vuelve a leer la tabla entera de cada disco: tarda más.")}
              onClick={() => analizar(true)}
            >
              {t("Analizar todo de nuevo")}
            </button>
          )}
        </div>
      </div>
      <section className="tarjeta donde">
        <h2>{t("Dónde buscar")}</h2>
        <ul className="lista-donde">
          {lugares.map((l, i) => {
            const elegido = hechos.includes(l);
            const k = excluidas_en(excluidas, l.ruta).length;
            const abierta = abierto === l.ruta && elegido;
            return (
              <li key={l.ruta}>
                <div className="fila-donde">
                  <span id={`donde-${i}`}>{l.clase === "disco" && l.disco ? (l.disco.etiqueta ? `${l.disco.etiqueta} (${l.disco.letra})` : t("Disco {letra}", { letra: l.disco.letra })) : l.nombre}</span>
                  <button
                    type="button"
                    className="boton chico"
                    disabled={!elegido}
                    aria-expanded={abierta}
                    aria-describedby={`donde-${i}`}
                    onClick={() => setAbierto((a) => (a === l.ruta ? null : l.ruta))}
                  >
                    {k > 0 ? plural_text(k, "{n} carpeta excluida", "{n} carpetas excluidas") : t("Elegir carpetas")}
                  </button>
                </div>
                {abierta && <SelectorCarpetas ruta={l.ruta} excluidas={excluidas} cambiar={(e) => guardar({ excluidas: e })} />}
              </li>
            );
          })}
        </ul>
      </section>
    </section>
  );
}
