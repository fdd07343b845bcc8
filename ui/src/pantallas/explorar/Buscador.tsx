// The search box over everything analysed: folders by name, files by name,
// extension and size.
import { useEffect, useRef, useState } from "react";
import * as C from "../../cliente/comandos";
import type { ArchivoHallado, CarpetaHallada } from "../../cliente/tipos";
import { t } from "../../textos/idioma";
import { format_size_text } from "../../textos/formatos";
import { buscar_carpetas_tambien } from "./logica";
import { avisar_fallo } from "../../marco/fallos";


export const ESPERA_BUSQUEDA = 250;
export const TOPE_CARPETAS = 30;
export const TOPE_ARCHIVOS = 60;

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const lista = (v: unknown): Record<string, unknown>[] => (Array.isArray(v) ? v.filter((x) => x && typeof x === "object") : []);
const nombre_de = (ruta: string) => ruta.slice(ruta.lastIndexOf("\\") + 1);

function Hallados<T extends { ruta: string; nombre: string; tam: number }>(p: { lista: T[]; titulo?: string; elegir: (x: T) => void }) {
  return (
    <ul>
      {p.lista.map((x) => (
        <li key={x.ruta}>
          <button type="button" className="hallado" title={p.titulo} onClick={() => p.elegir(x)}>
            <span className="hallado-nombre">{x.nombre}</span>
            <span className="ayuda hallado-ruta">{x.ruta}</span>
            <span className="cifra">{format_size_text(x.tam)}</span>
          </button>
        </li>
      ))}
    </ul>
  );
}

export function Buscador({ abrir_carpeta }: { abrir_carpeta: (c: CarpetaHallada) => void }) {
  const [texto, setTexto] = useState("");
  const [foco, setFoco] = useState(false);
  const [res, setRes] = useState<{ para: string; carpetas: CarpetaHallada[]; archivos: ArchivoHallado[] } | null>(null);
  const vez = useRef(0);
  const ocultar = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const limpio = texto.trim();

  useEffect(() => {
    const mia = ++vez.current;
    if ([...limpio].length < 2) {
      setRes(null);
      return;
    }
    const reloj = setTimeout(() => {
      const carpetas = buscar_carpetas_tambien(limpio) ? C.buscar_en_arbol(limpio).catch(() => []) : Promise.resolve([]);
      const archivos = C.buscar_archivos(limpio).catch(() => []);
      Promise.all([carpetas, archivos]).then(([c, a]) => {
        if (mia !== vez.current) return;
        setRes({
          para: limpio,
          carpetas: lista(c)
            .filter((x) => typeof x.ruta === "string")
            .slice(0, TOPE_CARPETAS)
            .map((x) => ({ id: num(x.id), ruta: x.ruta as string, nombre: typeof x.nombre === "string" ? x.nombre : nombre_de(x.ruta as string), tam: num(x.tam), archivos: num(x.archivos) })),
          archivos: lista(a)
            .filter((x) => typeof x.ruta === "string")
            .slice(0, TOPE_ARCHIVOS)
            .map((x) => ({ ruta: x.ruta as string, nombre: typeof x.nombre === "string" ? x.nombre : nombre_de(x.ruta as string), tam: num(x.tam ?? x.bytes) })),
        });
      });
    }, ESPERA_BUSQUEDA);
    return () => clearTimeout(reloj);
  }, [limpio]);
  useEffect(() => () => clearTimeout(ocultar.current), []);

  const abierto = foco && [...limpio].length >= 2 && res !== null && res.para === limpio;
  const etiqueta = t("Buscar en todo lo analizado (nombre, *.iso, >1 GB)");
  return (
    <div
      className="buscador"
      onFocus={() => {
        clearTimeout(ocultar.current);
        setFoco(true);
      }}
      onBlur={() => {
        clearTimeout(ocultar.current);
        ocultar.current = setTimeout(() => setFoco(false), 150);
      }}
    >
      <input
        type="search"
        className="campo-buscar"
        placeholder={etiqueta}
        aria-label={etiqueta}
        value={texto}
        onChange={(e) => setTexto(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Escape" && texto) {
            e.stopPropagation();
            setTexto("");
          }
        }}
      />
      {abierto && (
        <div className="resultados-busqueda">
          {res.carpetas.length === 0 && res.archivos.length === 0 ? (
            <p className="ayuda">{t("No se encontró nada con eso.")}</p>
          ) : (
            <>
              {res.carpetas.length > 0 && (
                <Hallados
                  lista={res.carpetas}
                  elegir={(c) => {
                    setTexto("");
                    setFoco(false);
                    abrir_carpeta(c);
                  }}
                />
              )}
              {res.archivos.length > 0 && (
                <>
                  <h3 className="ceja">{t("Archivos")}</h3>
                  <Hallados
                    lista={res.archivos}
                    titulo={t("Mostrar en su carpeta")}
                    elegir={(a) => {
                      setFoco(false);
                      void C.abrir(a.ruta).catch(avisar_fallo);
                    }}
                  />
                </>
              )}
            </>
          )}
        </div>
      )}
    </div>
  );
}
