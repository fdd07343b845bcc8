// The files that lie directly in the folder being viewed.
import { useEffect, useState } from "react";
import * as C from "../../cliente/comandos";
import type { ArchivoSuelto } from "../../cliente/tipos";
import { t } from "../../textos/idioma";
import { format_date, format_integer, format_size_text } from "../../textos/formatos";
import { quitado } from "./logica";
import { BotonMas } from "./MenuContexto";
import { avisar_fallo } from "../../marco/fallos";


const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export function forma_sueltos(v: unknown): { archivos: ArchivoSuelto[]; total: number; bytes: number } {
  const o = (v && typeof v === "object" ? v : {}) as Record<string, unknown>;
  const archivos = (Array.isArray(o.archivos) ? o.archivos : [])
    .filter((x) => x && typeof x === "object" && typeof x.ruta === "string")
    .map((x) => {
      const bytes = num(x.bytes ?? x.tam);
      return { nombre: String(x.nombre ?? x.ruta), ruta: x.ruta, bytes, local: typeof x.local === "number" ? x.local : bytes, modificado: num(x.modificado) };
    });
  return { archivos, total: num(o.total), bytes: num(o.bytes) };
}

export function Sueltos(props: {
  ruta: string;
  quitadas: string[];
  menu: (a: ArchivoSuelto, x: number, y: number) => void;
  previa: (ruta: string) => void;
}) {
  const [r, setR] = useState<{ dato: ReturnType<typeof forma_sueltos> | null; error: boolean }>({ dato: null, error: false });
  useEffect(() => {
    let vivo = true;
    setR({ dato: null, error: false });
    C.archivos_carpeta(props.ruta)
      .then((v) => vivo && setR({ dato: forma_sueltos(v), error: false }))
      .catch(() => vivo && setR({ dato: null, error: true }));
    return () => {
      vivo = false;
    };
  }, [props.ruta]);
  if (r.error) return <p className="error">{t("No se pudieron leer los archivos de esta carpeta.")}</p>;
  if (!r.dato) return <p className="ayuda" role="status">{t("Leyendo los archivos de esta carpeta…")}</p>;
  const lista = r.dato.archivos.filter((a) => !quitado(a.ruta, props.quitadas));
  if (!lista.length) return <p className="ayuda">{t("Esta carpeta no tiene archivos sueltos (todo está en sus subcarpetas).")}</p>;
  const mayor = lista.reduce((m, a) => Math.max(m, a.bytes), 1);
  const d = r.dato;
  return (
    <div className="sueltos">
      <p className="ayuda">
        {d.total > d.archivos.length
          ? t("{n} archivos sueltos ({tam}); se muestran los {m} más grandes. Clic derecho para más opciones.", { n: format_integer(d.total), tam: format_size_text(d.bytes), m: format_integer(d.archivos.length) })
          : t("{n} archivos sueltos ({tam}). Clic derecho para más opciones.", { n: format_integer(d.total), tam: format_size_text(d.bytes) })}
      </p>
      <ul className="filas-sueltos">
        {lista.map((a) => {
          const local = Math.min(a.local, a.bytes);
          return (
            <li
              key={a.ruta}
              className="fila-suelto"
              onDoubleClick={() => props.previa(a.ruta)}
              onContextMenu={(e) => {
                e.preventDefault();
                const r = e.currentTarget.getBoundingClientRect();
                const teclado = e.clientX === 0 && e.clientY === 0;
                props.menu(a, teclado ? r.left + 8 : e.clientX, teclado ? r.bottom : e.clientY);
              }}
            >
              <span className="suelto-nombre nombre-largo" title={a.ruta}>
                {a.nombre}
              </span>
              <span className="ayuda">
                {format_date(a.modificado)}
                {a.local === 0 && a.bytes !== 0 ? ` · ${t("sólo en la nube")}` : ""}
              </span>
              <span className="barra-doble" aria-hidden="true">
                <span className="parte-local" style={{ width: `${(local / mayor) * 100}%` }} />
                <span className="parte-nube" style={{ width: `${((a.bytes - local) / mayor) * 100}%` }} />
              </span>
              <span className="cifra">{format_size_text(a.bytes)}</span>
              <BotonMas abrir={(x, y) => props.menu(a, x, y)} />
              <button type="button" className="boton chico" onClick={() => void C.abrir(a.ruta).catch(avisar_fallo)}>
                {t("Mostrar en la carpeta")}
              </button>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
