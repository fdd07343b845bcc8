// "¿Qué es esta carpeta?": what the catalogue knows of a folder by its name.
import { useEffect, useState } from "react";
import * as C from "../../cliente/comandos";
import type { RespuestaQueEs } from "../../cliente/tipos";
import { texto_error } from "../../cliente/puente";
import { t } from "../../textos/idioma";
import { Dialogo } from "../../marco/Dialogo";
import "./comunes.css";


const texto = (v: unknown) => (typeof v === "string" ? v : "");
const o_nulo = (v: unknown) => (typeof v === "string" && v !== "" ? v : null);
export function forma_que_es(v: unknown): RespuestaQueEs {
  const o = (v && typeof v === "object" ? v : {}) as Record<string, unknown>;
  return {
    conocida: o.conocida === true,
    que_es: texto(o.que_es),
    se_puede_borrar: texto(o.se_puede_borrar),
    explicacion: texto(o.explicacion),
    de_regla: o.de_regla === true,
    duenio: o_nulo(o.duenio),
    duenio_ruta: o_nulo(o.duenio_ruta),
    pariente: o_nulo(o.pariente),
    pariente_que_es: o_nulo(o.pariente_que_es),
  };
}

const SEMAFORO: Record<string, [string, string]> = {
  si: ["Se puede borrar", "seguro"],
  con_cuidado: ["Se puede borrar con cuidado", "revisar"],
  no: ["No conviene borrarla", "cuidado"],
};

export function QueEsCarpeta({ nombre, ruta, cerrar }: { nombre: string; ruta: string | null; cerrar: () => void }) {
  const [r, setR] = useState<{ dato: RespuestaQueEs | null; error: string | null }>({ dato: null, error: null });
  useEffect(() => {
    let vivo = true;
    setR({ dato: null, error: null });
    C.que_es_carpeta(nombre, ruta ?? undefined)
      .then((v) => vivo && setR({ dato: forma_que_es(v), error: null }))
      .catch((e) => vivo && setR({ dato: null, error: texto_error(e).replace(/^Error:\s*/, "") }));
    return () => {
      vivo = false;
    };
  }, [nombre, ruta]);
  const d = r.dato;
  let cuerpo: React.ReactNode;
  if (r.error !== null) cuerpo = <p className="error">{r.error}</p>;
  else if (!d) cuerpo = <p className="ayuda" role="status">{t("Buscando…")}</p>;
  else if (d.conocida) {
    const s = SEMAFORO[d.se_puede_borrar];
    cuerpo = (
      <>
        <p>
          <b>{d.que_es}</b>
        </p>
        {s && <p className={`semaforo tono-${s[1]}`}>{t(s[0])}</p>}
        {d.explicacion && <p>{d.explicacion}</p>}
        {d.de_regla && <p className="ayuda">{t("Si aparece en Sugerencias, ahí dice si en tu caso se puede borrar sin riesgo.")}</p>}
      </>
    );
  } else {
    const misma = d.duenio !== null && d.duenio.toLowerCase() === nombre.toLowerCase();
    cuerpo = (
      <>
        <p>{t("Quorvane todavía no la conoce.")}</p>
        {d.duenio && d.duenio_ruta && (
          <>
            <p>
              {misma
                ? t("Por dónde está, parece ser la carpeta de un programa llamado \"{programa}\".", { programa: d.duenio })
                : t("Por dónde está, parece ser de un programa llamado \"{programa}\".", { programa: d.duenio })}
            </p>
            <p className="ruta-sola nombre-largo" title={d.duenio_ruta}>
              {d.duenio_ruta}
            </p>
          </>
        )}
        {d.pariente && d.pariente_que_es && <p>{t("Está dentro de \"{carpeta}\": {que_es}.", { carpeta: d.pariente, que_es: d.pariente_que_es })}</p>}
        {!d.duenio && !d.pariente && <p>{t("No se puede saber qué programa la creó. Antes de borrarla, mira qué tiene adentro.")}</p>}
      </>
    );
  }
  return (
    <Dialogo etiqueta={t("¿Qué es \"{nombre}\"?", { nombre })} titulo={<span className="nombre-largo">{t("¿Qué es \"{nombre}\"?", { nombre })}</span>} cerrar={cerrar}>
      {ruta && <p className="ayuda nombre-largo">{ruta}</p>}
      <div aria-live="polite">{cuerpo}</div>
      <p className="ayuda">{t("Quorvane la reconoce sólo por su nombre: no manda nada a internet.")}</p>
      <div className="modal-acciones">
        <button type="button" className="boton prim" onClick={cerrar} data-principal>
          {t("Cerrar")}
        </button>
      </div>
    </Dialogo>
  );
}
