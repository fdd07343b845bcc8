import { useState } from "react";
import { t } from "../textos/idioma";
import { Dialogo } from "../marco/Dialogo";
import { DIRECCION_WEB, ENTRADAS_APOYO, HECHA_POR, NOMBRE_SITIO, abrir_direccion } from "../config";

function AccionCerrar({ cerrar }: { cerrar: () => void }) {
  return (
    <div className="modal-acciones">
      <button type="button" className="boton prim" data-principal onClick={cerrar}>
        {t("Cerrar")}
      </button>
    </div>
  );
}

export function AboutDialog({ version, cerrar }: { version: string | null; cerrar: () => void }) {
  return (
    <Dialogo etiqueta={t("Acerca de Quorvane")} cerrar={cerrar} clase="acerca">
      <img src="/logo.png" width={56} height={56} alt="" aria-hidden="true" />
      <h2>Quorvane</h2>
      <p>{t("Ordena tus discos con sugerencias explicadas, un semáforo de riesgo y todo reversible.")}</p>
      <dl className="datos-acerca">
        <dt>{t("Versión")}</dt>
        <dd className="cifra">{version === "desarrollo" ? t("en desarrollo") : (version ?? "")}</dd>
        <dt>{t("Hecha por")}</dt>
        <dd>{HECHA_POR}</dd>
        <dt>{t("Sitio web")}</dt>
        <dd>
          <button type="button" className="enlace" onClick={() => abrir_direccion(DIRECCION_WEB)}>
            {NOMBRE_SITIO}
          </button>
        </dd>
        <dt>{t("Privacidad")}</dt>
        <dd>{t("No abre tus archivos ni manda datos a internet")}</dd>
        <dt>{t("Componentes")}</dt>
        <dd>Quorvane web shell · React (MIT) · Geist (OFL)</dd>
      </dl>
      <AccionCerrar cerrar={cerrar} />
    </Dialogo>
  );
}

function EntradaCopiar({ etiqueta, valor }: { etiqueta: string; valor: string }) {
  const [estado, setEstado] = useState<"antes" | "copiada" | "fallo">("antes");
  const copiar = async () => {
    try {
      await navigator.clipboard.writeText(valor);
      setEstado("copiada");
    } catch {
      setEstado("fallo");
    }
  };
  return (
    <li>
      <button type="button" className="boton ancho" onClick={copiar}>
        <b>{etiqueta}</b>
        <small>
          {estado === "antes"
            ? t("Copiar la dirección")
            : estado === "copiada"
              ? t("Dirección copiada: compara que lo pegado sea igual")
              : t("No se pudo copiar: cópiala a mano")}
        </small>
      </button>
      <code className="seleccionable">{valor}</code>
    </li>
  );
}

export function SupportDialog({ cerrar }: { cerrar: () => void }) {
  return (
    <Dialogo etiqueta={t("Apoyar a Quorvane")} cerrar={cerrar} clase="apoyo">
      <h2>{t("Quorvane es gratis")}</h2>
      <p>{t("No muestra publicidad ni vende datos. Si te sirve, puedes ayudar a que siga creciendo:")}</p>
      <ul>
        <li>{t("Con un aporte, del monto que quieras.")}</li>
        <li>{t("Recomendándola a alguien con el disco lleno.")}</li>
        <li>{t("Contando qué te faltó o qué no entendiste.")}</li>
      </ul>
      <ul className="entradas-apoyo">
        {ENTRADAS_APOYO.map((e) =>
          /^https:\/\//i.test(e.valor) ? (
            <li key={e.etiqueta}>
              <button type="button" className="boton ancho" onClick={() => abrir_direccion(e.valor)}>
                <b>{e.etiqueta}</b>
                <small>{e.valor.replace(/^https:\/\//i, "")}</small>
              </button>
            </li>
          ) : (
            <EntradaCopiar key={e.etiqueta} etiqueta={e.etiqueta} valor={e.valor} />
          ),
        )}
      </ul>
      <AccionCerrar cerrar={cerrar} />
    </Dialogo>
  );
}
