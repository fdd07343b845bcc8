// The preview panel of one file: a picture, the start of a text, or why
// there is none.
import { useEffect, useState } from "react";
import * as C from "../../cliente/comandos";
import { texto_error } from "../../cliente/puente";
import { t } from "../../textos/idioma";
import { path_base_name, path_parent } from "../../textos/rutas";
import { Dialogo } from "../../marco/Dialogo";
import "./comunes.css";
import { avisar_fallo } from "../../marco/fallos";

type Estado = { cargando: true } | { cargando: false; tipo: string; datos: string } | { cargando: false; error: string };

export function VistaPrevia({ ruta, cerrar }: { ruta: string; cerrar: () => void }) {
  const [estado, setEstado] = useState<Estado>({ cargando: true });
  const [rechazo, setRechazo] = useState<string | null>(null);
  useEffect(() => {
    let vivo = true;
    setEstado({ cargando: true });
    C.vista_previa(ruta)
      .then((r) => {
        if (!vivo) return;
        setEstado({ cargando: false, tipo: typeof r?.tipo === "string" ? r.tipo : "ninguna", datos: typeof r?.datos === "string" ? r.datos : "" });
      })
      .catch((e) => vivo && setEstado({ cargando: false, error: texto_error(e) }));
    return () => {
      vivo = false;
    };
  }, [ruta]);
  const nombre = path_base_name(ruta);
  const abrir_con = () => {
    setRechazo(null);
    C.abrir_archivo(ruta)
      .then(() => cerrar())
      .catch((e) => setRechazo(texto_error(e)));
  };
  let cuerpo: React.ReactNode;
  if (rechazo !== null) cuerpo = <p className="error">{rechazo}</p>;
  else if (estado.cargando) cuerpo = <p className="ayuda" role="status">{t("Cargando…")}</p>;
  else if ("error" in estado) cuerpo = <p className="error">{estado.error}</p>;
  else if (estado.tipo === "imagen" && estado.datos.startsWith("data:image/")) cuerpo = <img className="previa-imagen" src={estado.datos} alt={nombre} />;
  else if (estado.tipo === "texto") cuerpo = <pre className="previa-texto">{estado.datos}</pre>;
  else if (estado.tipo === "nube") cuerpo = <p>{t("Está sólo en la nube: para no descargarlo, no se abre aquí.")}</p>;
  else cuerpo = <p>{t("No hay vista previa para este tipo de archivo. Puedes abrirlo con su programa.")}</p>;
  return (
    <Dialogo etiqueta={t("Vista previa")} cerrar={cerrar} clase="modal-ancho">
      <div className="previa-cabeza">
        <div className="previa-nombre">
          <div className="ceja">{t("Vista previa")}</div>
          <h2 className="nombre-largo">{nombre}</h2>
          <div className="ayuda nombre-largo">{path_parent(ruta.replace(/[\\/]+$/, ""))}</div>
        </div>
        <button type="button" className="boton fantasma chico" aria-label={t("Cerrar")} onClick={cerrar} data-principal>
          ×
        </button>
      </div>
      <div className="previa-cuerpo" tabIndex={0} role="region" aria-label={nombre}>
        {cuerpo}
      </div>
      <div className="modal-acciones">
        <button type="button" className="boton" onClick={() => void C.abrir(ruta).catch(avisar_fallo)}>
          {t("Mostrar en el Explorador")}
        </button>
        <button type="button" className="boton prim" onClick={abrir_con}>
          {t("Abrir con su programa")}
        </button>
      </div>
    </Dialogo>
  );
}
