// Asks the backend why a path does or does not show among the suggestions.
import { useEffect, useId, useRef, useState } from "react";
import * as C from "../../cliente/comandos";
import { texto_error } from "../../cliente/puente";
import { Dialogo } from "../../marco/Dialogo";
import { t } from "../../textos/idioma";
import { limpiar_ruta } from "./logica";

export function DialogoPorQue({ cerrar }: { cerrar: () => void }) {
  const [texto, setTexto] = useState("");
  const [razones, setRazones] = useState<string[] | null>(null);
  const [pidiendo, setPidiendo] = useState(false);
  const vez = useRef(0);
  const vivo = useRef(true);
  const campo = useId();
  useEffect(
    () => () => {
      vivo.current = false;
    },
    [],
  );
  const consultar = async () => {
    const ruta = limpiar_ruta(texto);
    if (!ruta) return;
    const esta = ++vez.current;
    setPidiendo(true);
    try {
      const r = await C.por_que(ruta);
      if (!vivo.current || esta !== vez.current) return;
      const lista = Array.isArray(r) ? r.filter((x): x is string => typeof x === "string") : [];
      setRazones(lista);
    } catch (e) {
      if (!vivo.current || esta !== vez.current) return;
      setRazones([t("No se pudo: {error}", { error: texto_error(e) })]);
    }
    setPidiendo(false);
  };
  const titulo = t("¿Por qué no aparece algo?");
  return (
    <Dialogo etiqueta={titulo} titulo={titulo} cerrar={cerrar} clase="dialogo-por-que">
      <p>{t('Pega la ruta de un archivo o carpeta (en el Explorador: clic derecho > "Copiar como ruta de acceso").')}</p>
      <form
        className="fila-consulta"
        onSubmit={(e) => {
          e.preventDefault();
          void consultar();
        }}
      >
        <label htmlFor={campo}>{t("Ruta")}</label>
        <input id={campo} type="text" data-principal="" value={texto} placeholder="C:\Users\...\carpeta" onChange={(e) => setTexto(e.target.value)} spellCheck={false} />
        <button type="submit" className="boton prim" disabled={texto.trim() === "" || pidiendo} aria-busy={pidiendo || undefined}>
          {t("Consultar")}
        </button>
      </form>
      {razones && (
        <ul className="razones" aria-live="polite">
          {razones.map((r, i) => (
            <li key={i}>{r}</li>
          ))}
        </ul>
      )}
      <p className="ayuda">
        {t('Las razones más comunes: la carpeta está excluida, es un lugar del sistema o de programas, lo marcaste "No me interesa", o no coincide con ninguna regla (en ese caso míralo en Explorar).')}
      </p>
      <div className="modal-acciones">
        <button type="button" className="boton" onClick={cerrar}>
          {t("Cerrar")}
        </button>
      </div>
    </Dialogo>
  );
}
