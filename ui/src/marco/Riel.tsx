import type { ReactNode } from "react";
import { t } from "../textos/idioma";
import { format_number } from "../textos/formatos";
import type { Vista } from "./contexto";
import { useMarco } from "./contexto";
import type { Fase } from "./fase";
import type { Tema } from "./tema";
import { Icono } from "./iconos";
import { pedir_pantalla } from "../pantallas/registro";

interface Props {
  pantalla: Vista;
  fase: Fase;
  hayResultado: boolean;
  hallazgosConItems: number;
  resumen: ReactNode;
  historial: number;
  version: string | null;
  tema: Tema;
  cambiar_tema: () => void;
  abrir: (d: "acerca" | "apoyo") => void;
  chips: ReactNode;
}

const OTRAS: [Vista, string][] = [
  ["explorar", "Explorar"],
  ["evolucion", "Evolución"],
  ["aplicaciones", "Aplicaciones"],
  ["discos", "Discos"],
  ["comprar", "Qué comprar"],
  ["archivo", "Archivadas"],
  ["historial", "Historial"],
  ["ajustes", "Ajustes"],
];

export function Riel(p: Props) {
  const m = useMarco();
  const analizando = p.fase === "analizando";
  const activa = (clave: Vista) => {
    if (clave === "analizar")
      return (p.fase !== "listo" && p.pantalla === "analizar") || ((p.pantalla === "sugerencias" || p.pantalla === "explorar") && !p.hayResultado);
    if (clave === "sugerencias") return p.pantalla === "sugerencias" && p.hayResultado && !analizando;
    return p.pantalla === clave;
  };
  const boton = (clave: Vista, texto: ReactNode, deshabilitado = false, extra?: ReactNode) => (
    <button
      type="button"
      className={`riel-boton${activa(clave) ? " activo" : ""}`}
      aria-current={activa(clave) ? "page" : undefined}
      disabled={deshabilitado}
      title={typeof texto === "string" ? texto : undefined}
      onClick={() => m.navigate_to(clave)}
      onPointerEnter={() => pedir_pantalla(clave)}
    >
      <Icono nombre={clave} />
      <span>{texto}</span>
      {extra}
    </button>
  );
  return (
    <nav className="riel" aria-label="Quorvane">
      <div className="marca">
        <img src="/logo.png" width={28} height={28} alt="" aria-hidden="true" />
        <span className="marca-nombre">Quorvane</span>
        {p.version !== null && <span className="marca-version cifra">{p.version === "desarrollo" ? "dev" : `v${p.version}`}</span>}
      </div>
      <div className="riel-principal">
        {boton("analizar", analizando ? t("Analizando…") : t("Analizar discos"))}
        {boton(
          "sugerencias",
          t("Sugerencias"),
          !p.hayResultado,
          p.hayResultado ? <span className="insignia cifra">{format_number(p.hallazgosConItems)}</span> : null,
        )}
        {p.chips}
        {p.resumen && <p className="riel-resumen">{p.resumen}</p>}
      </div>
      <div className="riel-otras">
        {OTRAS.map(([clave, texto]) =>
          boton(
            clave,
            t(texto),
            clave === "explorar" && !p.hayResultado,
            clave === "historial" && p.historial > 0 ? <span className="insignia cifra">{format_number(p.historial)}</span> : null,
          ),
        ).map((b, i) => (
          <span key={OTRAS[i][0]}>{b}</span>
        ))}
      </div>
      <div className="riel-pie">
        <button type="button" className="riel-boton" title={t("Cambiar entre modo claro y oscuro")} onClick={p.cambiar_tema}>
          <Icono nombre="tema" />
          <span>{p.tema === "oscuro" ? t("Modo claro") : t("Modo oscuro")}</span>
        </button>
        <button type="button" className="riel-boton" onClick={() => p.abrir("acerca")}>
          <Icono nombre="info" />
          <span>{t("Acerca de")}</span>
        </button>
        <button type="button" className="boton suave ancho" onClick={() => p.abrir("apoyo")}>
          <Icono nombre="apoyo" />
          <span>{t("Apoyar a Quorvane")}</span>
        </button>
      </div>
    </nav>
  );
}
