// The secure erase card of a disk's detail, and its confirmation dialog.
import { useEffect, useRef, useState } from "react";
import * as C from "../../cliente/comandos";
import type { Disco } from "../../cliente/tipos";
import type { EraseCheck, PhysicalDisk } from "../../cliente/tipos_salud";
import { abrir_direccion } from "../../config";
import { useMarco } from "../../marco/contexto";
import { Dialogo } from "../../marco/Dialogo";
import { SeguirEnSegundoPlano } from "../../marco/Operaciones";
import { t } from "../../textos/idioma";
import { format_clock, format_duration, format_size_text } from "../../textos/formatos";
import { DialogoCopia } from "./Copia";
import { brand_of, web_search } from "./plan";

const sin_error = (e: unknown) => (e instanceof Error ? e.message : String(e)).replace(/^Error:\s*/, "");

// The same rule the command applies: the exact trimmed model, or the
// trimmed serial when there is one.
export function typed_confirmation_ok(escrito: string, c: Pick<EraseCheck, "modelo" | "serie">): boolean {
  const e = escrito.trim();
  if (e === "") return false;
  return e === c.modelo.trim() || (c.serie.trim() !== "" && e === c.serie.trim());
}

export function erase_fraction(transcurridos: number, estimados: number): number {
  return Math.min(0.99, transcurridos / Math.max(1, estimados));
}

export interface HerramientaFabricante {
  nombre: string;
  direccion: string;
  busqueda: boolean;
}

// The maker's own secure-erase tool, else a web search for one.
export function maker_tool(modelo: string): HerramientaFabricante {
  const m = modelo.trim().toUpperCase();
  if (m.startsWith("SAMSUNG")) return { nombre: "Samsung Magician", direccion: "https://semiconductor.samsung.com/consumer-storage/support/tools/", busqueda: false };
  if (/^CT[0-9]/.test(m) || m.startsWith("CRUCIAL"))
    return { nombre: "Crucial Storage Executive", direccion: "https://www.crucial.com/support/storage-executive", busqueda: false };
  if (m.startsWith("KINGSTON")) return { nombre: "Kingston SSD Manager", direccion: "https://www.kingston.com/en/support/technical/ssdmanager", busqueda: false };
  const marca = brand_of(modelo);
  return { nombre: marca, direccion: web_search(`${marca} ${modelo.trim()} secure erase tool`), busqueda: true };
}

function DialogoBorrado({ c, quitar, id, copiar_antes }: { c: EraseCheck; quitar: () => void; id: number; copiar_antes: () => void }) {
  const m = useMarco();
  const [escrito, setEscrito] = useState("");
  const [estado, setEstado] = useState<"antes" | "borrando" | "listo">("antes");
  const [error, setError] = useState("");
  const [inicio, setInicio] = useState(0);
  const [ahora, setAhora] = useState(0);
  const G = Math.max(1, c.segundos_estimados);
  useEffect(() => {
    if (estado !== "borrando") return;
    const reloj = setInterval(() => setAhora(Date.now()), 1000);
    return () => clearInterval(reloj);
  }, [estado]);
  const H = estado === "borrando" ? Math.max(0, (ahora - inicio) / 1000) : 0;
  const F = erase_fraction(H, G);
  useEffect(() => {
    if (estado === "borrando") m.publish_operation_state(id, { titulo: t("Borrado seguro"), fraccion: F, falta: Math.max(0, G - H), listo: false });
    else if (estado === "listo") m.publish_operation_state(id, { titulo: t("Borrado seguro"), listo: true });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [estado, Math.floor(H)]);
  const empezar = async () => {
    const desde = Date.now();
    setInicio(desde);
    setAhora(desde);
    setError("");
    setEstado("borrando");
    try {
      await C.borrado_ejecutar(c.numero, c.modelo, c.serie, escrito.trim());
      setEstado("listo");
    } catch (e) {
      setError(sin_error(e));
      setEstado("antes");
      m.publish_operation_state(id, null);
    }
  };
  const herramienta = maker_tool(c.modelo);
  const titulo = estado === "antes" ? t("Borrar todo {modelo}", { modelo: c.modelo }) : estado === "borrando" ? t("Borrando {modelo}", { modelo: c.modelo }) : t("Disco borrado");
  return (
    <Dialogo etiqueta={t("Borrado seguro")} titulo={titulo} cerrar={estado === "borrando" ? undefined : quitar} clase="dialogo-borrado">
      <div className="ceja">{t("Borrado seguro")}</div>
      {estado === "antes" && (
        <>
          <p className="error">
            {t("Se borra TODO lo que hay en {modelo} ({tam}): todas las particiones y todos los archivos. No se puede deshacer ni recuperar, ni con programas de recuperación.", {
              modelo: c.modelo,
              tam: format_size_text(c.tamano),
            })}
          </p>
          <p>
            {t("¿Tiene algo que quieras guardar?")}{" "}
            <button
              type="button"
              className="enlace"
              onClick={() => {
                quitar();
                copiar_antes();
              }}
            >
              {t("Hacer una copia primero")}
            </button>
          </p>
          {c.medio === "SSD" ? (
            <p>
              {t('En un SSD, "clean all" escribe todo el disco una vez: alcanza para venderlo o regalarlo. Lo ideal es el borrado seguro del fabricante, que también borra las celdas de reserva que Windows no ve.')}{" "}
              <button type="button" className="enlace" onClick={() => abrir_direccion(herramienta.direccion)}>
                {herramienta.busqueda ? t("Buscar la herramienta de {marca}", { marca: herramienta.nombre }) : herramienta.nombre}
              </button>
            </p>
          ) : (
            <p>{t("Escribe ceros en todo el disco, de punta a punta: lo que había ya no se puede recuperar.")}</p>
          )}
          <p>
            {t("Tarda unas {t} (según el tamaño y la velocidad típica del disco). Una vez que empieza no se puede cancelar; la PC se puede seguir usando. Windows te va a pedir permiso de administrador una vez.", {
              t: format_duration(G),
            })}
          </p>
          <label>
            {c.serie.trim()
              ? t("Para confirmar, escribe el modelo del disco ({modelo}) o su número de serie ({serie}):", { modelo: c.modelo, serie: c.serie })
              : t("Para confirmar, escribe el modelo del disco ({modelo}):", { modelo: c.modelo })}
            <input
              type="text"
              aria-label={t("Modelo o número de serie")}
              autoComplete="off"
              spellCheck={false}
              value={escrito}
              onChange={(e) => setEscrito(e.target.value)}
              data-principal
            />
          </label>
          {error && <p className="error">{error}</p>}
          <div className="acciones">
            <button type="button" className="boton" onClick={quitar}>
              {t("Cancelar")}
            </button>
            <button type="button" className="boton peligro" disabled={!typed_confirmation_ok(escrito, c)} onClick={() => void empezar()}>
              {t("Borrar todo el disco")}
            </button>
          </div>
        </>
      )}
      {estado === "borrando" && (
        <>
          <div role="progressbar" aria-label={t("Borrado seguro")} aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(F * 100)} className="barra">
            <div className="barra-llena" style={{ width: `${Math.max(2, F * 100)}%` }} />
          </div>
          <p>{t("Lleva {t} de unas {total}", { t: format_clock(H), total: format_duration(G) })}</p>
          <p className="ayuda">
            {t("Windows no informa cuánto lleva: el avance es una estimación por el tamaño del disco. No lo desconectes ni apagues la PC hasta que termine.")}
          </p>
          <div className="acciones">
            <SeguirEnSegundoPlano id={id} />
          </div>
        </>
      )}
      {estado === "listo" && (
        <>
          <p className="tono-bien">
            <strong>{t("Listo: el disco quedó en ceros y sin particiones.")}</strong>
          </p>
          <p>{t("Windows lo va a mostrar como disco sin inicializar; para usarlo, inicialízalo en Administración de discos.")}</p>
          <div className="acciones">
            <button type="button" className="boton" onClick={quitar} data-principal>
              {t("Cerrar")}
            </button>
          </div>
        </>
      )}
    </Dialogo>
  );
}

export function ErasePanel({ disco, unidades }: { disco: PhysicalDisk; unidades: readonly Disco[] }) {
  const m = useMarco();
  const [resultado, setResultado] = useState<EraseCheck | null>(null);
  const [comprobando, setComprobando] = useState(false);
  const [error, setError] = useState("");
  const pedido = useRef(0);
  // A check never carries over to another disk.
  useEffect(() => {
    pedido.current++;
    setResultado(null);
    setError("");
    setComprobando(false);
  }, [disco.numero]);
  const copiar_antes = () => m.open_background_operation((quitar, id) => <DialogoCopia disco={disco} unidades={unidades} quitar={quitar} id={id} />);
  const comprobar = async () => {
    const n = ++pedido.current;
    setError("");
    setComprobando(true);
    try {
      const r = await C.borrado_comprobar(disco.numero);
      if (n === pedido.current) setResultado(r);
    } catch (e) {
      if (n === pedido.current) setError(sin_error(e));
    } finally {
      if (n === pedido.current) setComprobando(false);
    }
  };
  return (
    <section className="tarjeta borrado" aria-label={t("Borrado seguro, para vender o tirar el disco")}>
      <h3>
        <span aria-hidden="true">⌫</span> {t("Borrado seguro, para vender o tirar el disco")}
      </h3>
      <p className="ayuda">{t("Borra todo lo que tiene el disco de forma que no se pueda recuperar. Sólo en discos que el sistema no usa.")}</p>
      {disco.es_sistema ? (
        <p className="nota">{t("Este disco tiene el Windows que estás usando: Quorvane nunca lo borra.")}</p>
      ) : (
        <>
          {!resultado && (
            <button type="button" className="boton" disabled={comprobando} onClick={() => void comprobar()}>
              {comprobando ? t("Comprobando el disco…") : t("Preparar el borrado")}
            </button>
          )}
          {resultado && !resultado.se_puede && <p className="tono-revisar">{resultado.motivo}</p>}
          {resultado?.se_puede && (
            <button type="button" className="boton peligro" onClick={() => m.open_background_operation((quitar, id) => <DialogoBorrado c={resultado} quitar={quitar} id={id} copiar_antes={copiar_antes} />)}>
              {t("Borrar el disco…")}
            </button>
          )}
        </>
      )}
      {error && <p className="error">{error}</p>}
    </section>
  );
}
