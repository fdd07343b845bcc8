// The treemap of one level: at most 120 boxes, laid out squarified and
// drawn as positioned buttons, so a level of any size stays cheap.
import { useLayoutEffect, useMemo, useRef, useState } from "react";
import { t } from "../../textos/idioma";
import { format_percent, format_size_text } from "../../textos/formatos";
import { medidas_mapa, opacidad_caja, squarify } from "./mapa";
import { nombre_a_mostrar, para_el_mapa, type CarpetaMapa } from "./logica";

const COLORES = ["--s1", "--s2", "--s3", "--s4", "--s5", "--s6", "--s7", "--s8"];

export function usar_ancho<T extends HTMLElement>(): [React.RefObject<T | null>, number] {
  const ref = useRef<T>(null);
  const [ancho, setAncho] = useState(0);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    setAncho(el.clientWidth);
    if (typeof ResizeObserver === "undefined") return;
    const o = new ResizeObserver(() => setAncho(el.clientWidth));
    o.observe(el);
    return () => o.disconnect();
  }, []);
  return [ref, ancho];
}

export function Mapa(props: {
  carpetas: CarpetaMapa[];
  total: number;
  entrar: (c: CarpetaMapa) => void;
  menu: (c: CarpetaMapa, x: number, y: number) => void;
}) {
  const [ref, ancho] = usar_ancho<HTMLDivElement>();
  const { w, h } = medidas_mapa(ancho);
  const cajas = useMemo(() => squarify(para_el_mapa(props.carpetas), (c) => c.tam, { x: 0, y: 0, w, h }), [props.carpetas, w, h]);
  const mayor = cajas.length ? cajas[0].item.tam : 0;
  return (
    <div className="mapa-marco" ref={ref}>
      <div className="mapa" style={{ width: w, height: h }} role="list" aria-label={t("Mapa")}>
        {cajas.map((c, i) => {
          const x = c.item;
          const nube = x.tam > 0 ? (x.tam - x.local) / x.tam : 0;
          const nombre = nombre_a_mostrar(x);
          const partes = [x.sueltos ? nombre : x.ruta, format_size_text(x.tam), t("{pct} de la carpeta", { pct: format_percent(props.total > 0 ? x.tam / props.total : 0) })];
          if (x.tam - x.local > 0) partes.push(t("{pct} sólo en la nube", { pct: format_percent(nube) }));
          const titulo = partes.join(" · ");
          return (
            <div role="listitem" key={x.sueltos ? "\u0000sueltos" : x.ruta || String(x.id)} className="caja-marco" style={{ left: c.x, top: c.y, width: c.w, height: c.h }}>
              <button
                type="button"
                className={`caja${nube > 0.5 ? " rayada" : ""}${x.sueltos ? " sueltos" : ""}`}
                style={{ "--color": `var(${COLORES[i % COLORES.length]})`, "--fuerza": opacidad_caja(x.tam, mayor) } as React.CSSProperties}
                title={titulo}
                aria-label={titulo}
                onClick={() => props.entrar(x)}
                onContextMenu={(e) => {
                  e.preventDefault();
                  if (x.sueltos) return;
                  // The Menu key gives no pointer position: open at the box.
                  const r = e.currentTarget.getBoundingClientRect();
                  const teclado = e.clientX === 0 && e.clientY === 0;
                  props.menu(x, teclado ? r.left + 8 : e.clientX, teclado ? r.top + 24 : e.clientY);
                }}
              >
                {c.w > 70 && c.h > 34 && (
                  <span className="caja-texto" aria-hidden="true">
                    <span className="caja-nombre">{nombre}</span>
                    {c.h > 48 && (
                      <span className="caja-cifra cifra">
                        {format_size_text(x.tam)} · {format_percent(props.total > 0 ? x.tam / props.total : 0)}
                      </span>
                    )}
                  </span>
                )}
              </button>
            </div>
          );
        })}
      </div>
    </div>
  );
}
