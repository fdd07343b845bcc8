// The data-loss risk card: the big folders of the last analysis and whether
// another copy exists, weighted by the health of the disk that holds them.
import { useEffect, useMemo, useState } from "react";
import * as C from "../../cliente/comandos";
import type { RiskReport } from "../../cliente/tipos_riesgo";
import { MagnitudeBar, SortableColumnHead, sortable_list } from "../../marco/widgets";
import { t } from "../../textos/idioma";
import { format_size_text } from "../../textos/formatos";
import { ESTADOS } from "./logica";
import { drives_not_analysed, risk_rows, risk_sort_value, type RiskColumn, type RiskDisk, type RiskLevel, type RiskRow } from "./riesgo";

const FILAS = 12;
const NIVEL: Record<RiskLevel, { etiqueta: string; clase: string }> = {
  alto: { etiqueta: "Alto", clase: "peligro" },
  medio: { etiqueta: "Medio", clase: "revisar" },
  bajo: { etiqueta: "Bajo", clase: "bien" },
};

function texto_copia(f: RiskRow): string {
  const { copia, donde } = f.carpeta;
  if (copia === "nube") return donde === null ? t("En {nube}", { nube: t("la nube") }) : t("En {nube}", { nube: donde });
  if (copia === "otro_disco") return f.cuenta ? t("En {ruta}", { ruta: donde ?? "" }) : t("Sólo en el mismo disco físico");
  return t("Un solo lugar");
}

function Fila({ f, maximo, posicion, abrir }: { f: RiskRow; maximo: number; posicion: number; abrir: (n: number) => void }) {
  const { carpeta, disco } = f;
  const estado = disco && ESTADOS[disco.estado] && disco.estado !== "desconocido" ? t(ESTADOS[disco.estado].etiqueta) : "—";
  const activar = disco ? () => abrir(disco.numero) : undefined;
  return (
    <tr
      title={carpeta.ruta}
      role={activar ? "button" : undefined}
      tabIndex={activar ? 0 : undefined}
      onClick={activar}
      onKeyDown={
        activar
          ? (e) => {
              if (e.key === "Enter" || e.key === " ") {
                e.preventDefault();
                activar();
              }
            }
          : undefined
      }
    >
      <td>
        <strong>{carpeta.nombre}</strong>
        <br />
        <small>{carpeta.ruta}</small>
      </td>
      <td>
        {disco?.modelo ?? carpeta.raiz}
        <br />
        <small>{estado}</small>
      </td>
      <td>
        <MagnitudeBar texto={format_size_text(carpeta.local)} proporcion={carpeta.local / maximo} posicion={posicion} />
      </td>
      <td title={carpeta.donde ?? undefined}>{texto_copia(f)}</td>
      <td>
        <span className={`chip estado-${NIVEL[f.nivel].clase}`}>{t(NIVEL[f.nivel].etiqueta)}</span>
      </td>
    </tr>
  );
}

export function RiskCard({ discos, abrir }: { discos: readonly RiskDisk[]; abrir: (n: number) => void }) {
  const [informe, setInforme] = useState<RiskReport | null>(null);
  const [todas, setTodas] = useState(false);
  useEffect(() => {
    let vivo = true;
    C.riesgo_perdida().then(
      (r) => vivo && setInforme(r),
      () => undefined,
    );
    return () => {
      vivo = false;
    };
  }, []);
  const filas = useMemo(() => risk_rows(informe?.carpetas ?? [], discos), [informe, discos]);
  const { lista, orden, elegir } = sortable_list<RiskRow, RiskColumn>(filas, risk_sort_value, "riesgo", "desc", ["carpeta", "disco"]);
  if (!informe || informe.carpetas.length === 0) return null;

  const suma = (p: (f: RiskRow) => boolean) => filas.filter(p).reduce((s, f) => s + f.carpeta.local, 0);
  const peligro = suma((f) => f.nivel === "alto");
  const sin_copia = suma((f) => !f.cuenta);
  const con_copia = filas.filter((f) => f.cuenta);
  const maximo = Math.max(1, ...filas.map((f) => f.carpeta.local));
  const faltan = drives_not_analysed(discos, informe.analizados);
  const vistas = todas ? lista : lista.slice(0, FILAS);
  const cabeza = (columna: RiskColumn, etiqueta: string) => <SortableColumnHead columna={columna} etiqueta={t(etiqueta)} orden={orden} elegir={elegir} />;
  return (
    <section className="tarjeta riesgo" aria-label={t("Riesgo de perder tus datos")}>
      <div className="ceja">{t("Riesgo de perder tus datos")}</div>
      <p className="ayuda">{t("Tus carpetas grandes y si tienen otra copia: en la nube o en otro disco")}</p>
      <div className="figuras">
        <div className={`figura ${peligro > 0 ? "destacada revisar" : ""}`}>
          <small>{t("En peligro")}</small>
          <strong className="cifra">{format_size_text(peligro)}</strong>
          <small>{peligro > 0 ? t("sin copia y en un disco con problemas: cópialo primero") : t("nada sin copia en un disco con problemas")}</small>
        </div>
        <div className="figura">
          <small>{t("Sin copia en ningún otro lado")}</small>
          <strong className="cifra">{format_size_text(sin_copia)}</strong>
          <small>{t("si ese disco falla, se pierde")}</small>
        </div>
        <div className="figura">
          <small>{t("Con copia")}</small>
          <strong className="cifra">{format_size_text(con_copia.reduce((s, f) => s + f.carpeta.local, 0))}</strong>
          <small>{con_copia.length === 1 ? t("{n} carpeta", { n: 1 }) : t("{n} carpetas", { n: con_copia.length })}</small>
        </div>
      </div>
      <table className="tabla riesgo-tabla">
        <thead>
          <tr>
            {cabeza("carpeta", "Carpeta")}
            {cabeza("disco", "Disco")}
            {cabeza("tam", "Tamaño")}
            {cabeza("copia", "Copia")}
            {cabeza("riesgo", "Riesgo")}
          </tr>
        </thead>
        <tbody>
          {vistas.map((f, i) => (
            <Fila key={f.carpeta.ruta} f={f} maximo={maximo} posicion={i} abrir={abrir} />
          ))}
        </tbody>
      </table>
      {lista.length > FILAS && (
        <button type="button" className="enlace" onClick={() => setTodas((x) => !x)}>
          {todas ? t("Ver menos") : t("Ver las {n}", { n: lista.length })}
        </button>
      )}
      <p className="ayuda">
        {t(
          "La copia en otro disco se reconoce por una carpeta con el mismo nombre y casi el mismo tamaño. OneDrive, Dropbox, iCloud y lo que respalda Google Drive cuentan como copia en la nube.",
        )}
        {faltan.length > 0 && ` ${t("No se analizaron {discos}: si tienes copias ahí, analízalos también para que cuenten.", { discos: faltan.join(", ") })}`}
      </p>
    </section>
  );
}
