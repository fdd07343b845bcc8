// The start-up and window dialogs: the close question, the analysis-running
// question, the taskbar pin hint and the first-run guide.
import { useState } from "react";
import { t } from "../textos/idioma";
import { Dialogo } from "../marco/Dialogo";
import { Icono } from "../marco/iconos";

export function PreguntaCierre({ titulos, cerrar_igual, seguir }: { titulos: string[]; cerrar_igual: () => void; seguir: () => void }) {
  const [pulsado, setPulsado] = useState(false);
  const que = titulos.map((x) => `"${x}"`).join(", ");
  return (
    <Dialogo etiqueta={t("Hay algo a la mitad")} titulo={t("Hay algo a la mitad")} decision>
      <p>{t("Quorvane está haciendo esto: {que}.", { que })}</p>
      <p>
        {t(
          "Si cierras ahora, se corta: lo que ya se hizo queda hecho y lo que falta no se hace. En un movimiento, el original queda en su lugar y lo copiado queda a medias para seguir después.",
        )}
      </p>
      <div className="modal-acciones">
        <button
          type="button"
          className="boton fantasma"
          disabled={pulsado}
          onClick={() => {
            setPulsado(true);
            cerrar_igual();
          }}
        >
          {t("Cerrar igual")}
        </button>
        <button type="button" className="boton prim" data-principal onClick={seguir}>
          {t("Seguir trabajando")}
        </button>
      </div>
    </Dialogo>
  );
}

export function PreguntaAnalisis({ carpeta, detener, seguir }: { carpeta: string; detener: () => void; seguir: () => void }) {
  return (
    <Dialogo etiqueta={t("Ya hay un análisis en curso")} titulo={t("Ya hay un análisis en curso")} decision>
      <p>{t('¿Lo detengo y analizo "{carpeta}"? Lo que se analizó hasta ahora no se guarda como resultado.', { carpeta })}</p>
      <div className="modal-acciones">
        <button type="button" className="boton fantasma" onClick={detener}>
          {t("Detener y analizar esta")}
        </button>
        <button type="button" className="boton prim" data-principal onClick={seguir}>
          {t("Seguir con el actual")}
        </button>
      </div>
    </Dialogo>
  );
}

export function PistaAnclar({ entendido }: { entendido: () => void }) {
  return (
    <div className="tarjeta pista-anclar" role="note">
      <Icono nombre="chincheta" tam={22} />
      <div>
        <b>{t("Ten Quorvane a mano en la barra de tareas")}</b>
        <p>
          {t(
            'Windows no deja que las aplicaciones se anclen solas. Con Quorvane abierta, haz clic derecho en su ícono de la barra de tareas y elige "Anclar a la barra de tareas".',
          )}
        </p>
      </div>
      <button type="button" className="boton chico" onClick={entendido}>
        {t("Entendido")}
      </button>
    </div>
  );
}

const PASOS: [string, string][] = [
  [
    "Elige dónde buscar",
    "Marca discos o carpetas de la nube. Si quieres, saca carpetas puntuales y elige qué tipo de cosas buscar.",
  ],
  [
    "Quorvane analiza y sugiere",
    "Sólo mira nombres, tamaños y fechas: no abre tus archivos ni descarga nada de la nube. Mientras analiza, ya vas viendo lo que encuentra.",
  ],
  [
    "Tú decides, y todo se puede deshacer",
    "Cada sugerencia explica qué es y su riesgo real, con un semáforo. Nada se toca sin tu confirmación, y el Historial deshace los cambios.",
  ],
];

export function GuiaBienvenida({ cerrar }: { cerrar: () => void }) {
  const [paso, setPaso] = useState(0);
  const [titulo, texto] = PASOS[paso];
  const ultimo = paso === PASOS.length - 1;
  return (
    <Dialogo etiqueta={t("Bienvenida")} cerrar={cerrar} clase="guia">
      <div className="ceja">{t("Paso {paso} de {total}", { paso: paso + 1, total: PASOS.length })}</div>
      <div className="guia-numero cifra" aria-hidden="true">
        {paso + 1}
      </div>
      <h2>{t(titulo)}</h2>
      <p>{t(texto)}</p>
      <div className="guia-puntos" aria-hidden="true">
        {PASOS.map((_, i) => (
          <span key={i} className={i === paso ? "on" : ""} />
        ))}
      </div>
      <div className="modal-acciones">
        <button type="button" className="boton fantasma" onClick={cerrar}>
          {t("Omitir")}
        </button>
        {paso > 0 && (
          <button type="button" className="boton" onClick={() => setPaso(paso - 1)}>
            {t("Atrás")}
          </button>
        )}
        <button
          type="button"
          className="boton prim"
          data-principal
          key={paso}
          ref={(b) => b?.focus({ preventScroll: true })}
          onClick={() => (ultimo ? cerrar() : setPaso(paso + 1))}
        >
          {ultimo ? t("Empezar") : t("Siguiente")}
        </button>
      </div>
    </Dialogo>
  );
}
