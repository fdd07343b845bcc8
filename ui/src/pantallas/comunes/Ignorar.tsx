// "Siempre ignorar esta carpeta": question, working, done.
import { useState } from "react";
import * as C from "../../cliente/comandos";
import { texto_error } from "../../cliente/puente";
import { t } from "../../textos/idioma";
import { Dialogo } from "../../marco/Dialogo";

export function IgnorarCarpeta({ nombre, ruta, cerrar }: { nombre: string; ruta: string; cerrar: () => void }) {
  const [fase, setFase] = useState<"pregunta" | "trabajando" | "listo">("pregunta");
  const [error, setError] = useState<string | null>(null);
  // Escape and the backdrop do nothing while it works.
  const cerrar_si = () => {
    if (fase !== "trabajando") cerrar();
  };
  const ignorar = () => {
    setFase("trabajando");
    setError(null);
    C.ignorar_carpeta(ruta, true)
      .then(() => setFase("listo"))
      .catch((e) => {
        setError(texto_error(e));
        setFase("pregunta");
      });
  };
  const titulo = t("¿Ignorar siempre \"{nombre}\"?", { nombre });
  return (
    <Dialogo etiqueta={titulo} titulo={<span className="nombre-largo">{titulo}</span>} cerrar={cerrar_si}>
      {fase === "listo" ? (
        <>
          <p role="status">{t("Listo: desde el próximo análisis, nada de esta carpeta aparece en las sugerencias. Se quita en Ajustes > Mis reglas.")}</p>
          <div className="modal-acciones">
            <button type="button" className="boton prim" onClick={cerrar} autoFocus>
              {t("Cerrar")}
            </button>
          </div>
        </>
      ) : (
        <>
          <p>{t("Nada de lo que tiene adentro va a aparecer en ninguna sugerencia (tampoco en la limpieza automática). Se puede quitar en Ajustes > Mis reglas.")}</p>
          <p className="ruta-sola nombre-largo">{ruta}</p>
          {error && <p className="error" role="alert">{error}</p>}
          <div className="modal-acciones">
            <button type="button" className="boton" onClick={cerrar} disabled={fase === "trabajando"} data-principal>
              {t("Cancelar")}
            </button>
            <button type="button" className="boton prim" onClick={ignorar} disabled={fase === "trabajando"} aria-busy={fase === "trabajando"}>
              {t("Ignorar siempre")}
            </button>
          </div>
        </>
      )}
    </Dialogo>
  );
}
