// The two cards that open the new-disk move: on a troubled disk's detail,
// and on the buying-advice screen.
import type { Disco } from "../../cliente/tipos";
import type { DiskHealthResult, PhysicalDisk } from "../../cliente/tipos_salud";
import { useMarco } from "../../marco/contexto";
import { t } from "../../textos/idioma";
import { DialogoMudanza } from "./Mudanza";
import { disk_card_reason } from "./logica";
import "./mudanza.css";

function useAbrir() {
  const m = useMarco();
  return (origen: number | null, unidades: readonly Disco[] | undefined, fallando: boolean) => {
    if (m.show_unfinished_operation()) return;
    m.open_background_operation((quitar, id) => <DialogoMudanza origen={origen} unidades={unidades} fallando={fallando} quitar={quitar} id={id} />);
  };
}

export function TarjetaMudanzaDisco({ disco, salud, unidades }: { disco: PhysicalDisk; salud: DiskHealthResult | string | undefined; unidades: readonly Disco[] }) {
  const abrir = useAbrir();
  const motivo = disk_card_reason(disco, salud, unidades);
  if (!motivo) return null;
  return (
    <section className="tarjeta tarjeta-mudanza" aria-labelledby={`mudanza-disco-${disco.numero}`}>
      <div className="ceja">{t("Disco nuevo")}</div>
      <h3 id={`mudanza-disco-${disco.numero}`}>{t("¿Ya tienes otro disco? Pasa tus carpetas")}</h3>
      <p>
        {motivo === "falla"
          ? t("Este disco da señales de problemas: Quorvane copia tus carpetas al otro disco, comprueba cada archivo y no toca el original.")
          : t("Este disco está casi lleno: Quorvane mueve tus carpetas al otro disco y deja un acceso en el lugar de antes, así los programas las siguen encontrando.")}
      </p>
      <button type="button" className="boton prim" onClick={() => abrir(disco.numero, unidades, motivo === "falla")}>
        {t("Pasar todo al disco nuevo")}
      </button>
    </section>
  );
}

export function TarjetaMudanzaComprar() {
  const abrir = useAbrir();
  return (
    <section className="tarjeta tarjeta-mudanza" aria-labelledby="mudanza-comprar">
      <h3 id="mudanza-comprar" className="ceja">
        {t("¿Ya tienes el disco nuevo?")}
      </h3>
      <p>{t("Conéctalo y Quorvane pasa tus carpetas: las copia o las mueve dejando un acceso, verificando cada archivo. Para el disco del sistema te dice cómo cambiarlo.")}</p>
      <button type="button" className="boton prim" onClick={() => abrir(null, undefined, false)}>
        {t("Pasar todo al disco nuevo")}
      </button>
    </section>
  );
}
