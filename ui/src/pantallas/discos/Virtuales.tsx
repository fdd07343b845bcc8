// The virtual disks of WSL and Docker Desktop: the list, how much each one
// really uses inside, and their compaction.
import { useCallback, useEffect, useRef, useState } from "react";
import * as C from "../../cliente/comandos";
import type { VirtualDisk, VirtualDiskProgress, VirtualDiskShrink } from "../../cliente/comandos";
import { useMarco } from "../../marco/contexto";
import { Dialogo } from "../../marco/Dialogo";
import { SeguirEnSegundoPlano } from "../../marco/Operaciones";
import { t } from "../../textos/idioma";
import { format_clock, format_size_text } from "../../textos/formatos";

export const EVENTO_VIRTUALES = "quorvane:virtuales";

const sin_error = (e: unknown) => (e instanceof Error ? e.message : String(e)).replace(/^Error:\s*/, "");

type Medida = { estado: "midiendo" } | { estado: "hecha"; usado: number } | { estado: "error"; texto: string };

function CeldaMedida({ d, m, medir }: { d: VirtualDisk; m: Medida | undefined; medir: () => void }) {
  if (!m) {
    if (d.distro === null) return null;
    return (
      <button type="button" className="boton fantasma chico" title={t("Arranca la distribución unos segundos para ver cuánto usa adentro")} onClick={medir}>
        {t("Medir cuánto se libera")}
      </button>
    );
  }
  if (m.estado === "midiendo") return <span>{t("Midiendo…")}</span>;
  if (m.estado === "error") return <span className="error">{m.texto}</span>;
  return (
    <span>
      {t("Adentro usa {usado}: se liberarían unos {libera}", {
        usado: format_size_text(m.usado),
        libera: format_size_text(Math.max(0, d.bytes - m.usado)),
      })}
    </span>
  );
}

export function VirtualDisksPanel({ alRefrescar }: { alRefrescar: () => void }) {
  const m = useMarco();
  const [lista, setLista] = useState<VirtualDisk[] | null>(null);
  const [medidas, setMedidas] = useState<Record<string, Medida>>({});
  const vivo = useRef(true);
  const cargar = useCallback(() => {
    C.discos_virtuales().then(
      (l) => vivo.current && setLista(l),
      () => vivo.current && setLista([]),
    );
  }, []);
  useEffect(() => {
    vivo.current = true;
    cargar();
    const recargar = () => {
      setMedidas({});
      cargar();
    };
    window.addEventListener(EVENTO_VIRTUALES, recargar);
    return () => {
      vivo.current = false;
      window.removeEventListener(EVENTO_VIRTUALES, recargar);
    };
  }, [cargar]);
  if (!lista || lista.length === 0) return null;
  const medir = (d: VirtualDisk) => {
    setMedidas((p) => ({ ...p, [d.ruta]: { estado: "midiendo" } }));
    C.medir_disco_virtual(d.distro!).then(
      (usado) => vivo.current && setMedidas((p) => ({ ...p, [d.ruta]: { estado: "hecha", usado } })),
      (e) => vivo.current && setMedidas((p) => ({ ...p, [d.ruta]: { estado: "error", texto: sin_error(e) } })),
    );
  };
  return (
    <section className="tarjeta" aria-label={t("Discos virtuales de Linux (WSL y Docker)")}>
      <div className="ceja">{t("Discos virtuales de Linux (WSL y Docker)")}</div>
      <p className="ayuda">
        {t("Linux dentro de Windows guarda todo en un solo archivo que crece solo y nunca se reduce: lo que borras adentro sigue ocupando espacio aquí. Reducirlo lo devuelve, sin perder nada.")}
      </p>
      <table className="tabla-virtuales">
        <tbody>
          {lista.map((d) => (
            <tr key={d.ruta}>
              <td>
                <strong>{d.nombre}</strong>
                <br />
                <small title={d.ruta}>{d.ruta}</small>
              </td>
              <td className="cifra">{format_size_text(d.bytes)}</td>
              <td>
                <CeldaMedida d={d} m={medidas[d.ruta]} medir={() => medir(d)} />
              </td>
              <td>
                <button
                  type="button"
                  className="boton chico"
                  onClick={() => m.open_background_operation((quitar, id) => <ShrinkVirtualDiskDialog d={d} quitar={quitar} id={id} alTerminar={alRefrescar} />)}
                >
                  {t("Reducir…")}
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}

function linea_de_fase(p: VirtualDiskProgress | null): string {
  if (!p) return t("Empezando…");
  if (p.fase === "apagando") return t("Apagando WSL…");
  if (p.fase === "permiso") return t("Esperando el permiso de administrador (Windows lo pide en su ventana)…");
  return t("Compactando: {pct} %", { pct: p.pct });
}

export function ShrinkVirtualDiskDialog({ d, quitar, id, alTerminar }: { d: VirtualDisk; quitar: () => void; id: number; alTerminar: () => void }) {
  const m = useMarco();
  const [corriendo, setCorriendo] = useState(false);
  const [avance, setAvance] = useState<VirtualDiskProgress | null>(null);
  const [resultado, setResultado] = useState<VirtualDiskShrink | null>(null);
  const [error, setError] = useState("");
  const [inicio, setInicio] = useState(0);
  const [ahora, setAhora] = useState(0);
  useEffect(() => {
    if (!corriendo) return;
    const reloj = setInterval(() => setAhora(Date.now()), 1000);
    return () => clearInterval(reloj);
  }, [corriendo]);
  const pct = avance?.pct ?? 0;
  const pasados = corriendo ? Math.max(0, (ahora - inicio) / 1000) : 0;
  useEffect(() => {
    if (corriendo) {
      const falta = pct > 3 && pasados > 10 ? (pasados * (100 - pct)) / pct : undefined;
      m.publish_operation_state(id, { titulo: t("Reduciendo {nombre}", { nombre: d.nombre }), fraccion: pct / 100, falta, listo: false });
    } else if (resultado || error) {
      m.publish_operation_state(id, { titulo: t("Reducir {nombre}: terminó", { nombre: d.nombre }), listo: true });
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [corriendo, pct, Math.floor(pasados), resultado, error]);
  const empezar = async () => {
    const desde = Date.now();
    setCorriendo(true);
    setError("");
    setInicio(desde);
    setAhora(desde);
    try {
      const r = await C.achicar_disco_virtual(d.ruta, (p) => setAvance(p as VirtualDiskProgress));
      setResultado(r);
      window.dispatchEvent(new Event(EVENTO_VIRTUALES));
      alTerminar();
    } catch (e) {
      setError(sin_error(e));
    } finally {
      setCorriendo(false);
    }
  };
  const titulo = resultado
    ? t("Listo: se liberaron {tam}", { tam: format_size_text(Math.max(0, resultado.antes - resultado.despues)) })
    : t("¿Reducir {nombre} ({tam})?", { nombre: d.nombre, tam: format_size_text(d.bytes) });
  return (
    <Dialogo etiqueta={t("Disco virtual")} titulo={titulo} cerrar={corriendo ? undefined : quitar} clase="dialogo-virtual">
      <div className="ceja">{t("Disco virtual")}</div>
      {!resultado && !corriendo && (
        <>
          <ol>
            {d.tipo === "docker" && <li>{t("Cierra Docker Desktop antes (clic derecho en la ballena → Quit Docker Desktop).")}</li>}
            <li>{t("Se apaga WSL entero: guarda lo que tengas abierto en Linux.")}</li>
            <li>{t("Windows te pide permiso de administrador en su ventana.")}</li>
            <li>{t("La herramienta de Windows (diskpart) saca el espacio vacío del archivo. Puede tardar varios minutos; no se borra nada de adentro.")}</li>
          </ol>
          <p className="ayuda">{t("No se puede deshacer, pero tampoco hace falta: el contenido queda igual, sólo ocupa menos.")}</p>
          {error && <p className="error">{error}</p>}
          <div className="acciones">
            {error ? (
              <button type="button" className="boton" onClick={quitar} data-principal>
                {t("Cerrar")}
              </button>
            ) : (
              <>
                <button type="button" className="boton" onClick={quitar} data-principal>
                  {t("Cancelar")}
                </button>
                <button type="button" className="boton prim" onClick={() => void empezar()}>
                  {t("Reducir")}
                </button>
              </>
            )}
          </div>
        </>
      )}
      {corriendo && (
        <>
          <div role="progressbar" aria-label={t("Disco virtual")} aria-valuemin={0} aria-valuemax={100} aria-valuenow={pct} className="barra">
            <div className="barra-llena" style={{ width: `${Math.max(3, pct)}%` }} />
          </div>
          <p>
            {linea_de_fase(avance)} · {format_clock(pasados)}
          </p>
          <div className="acciones">
            <SeguirEnSegundoPlano id={id} />
          </div>
        </>
      )}
      {resultado && (
        <>
          <p>
            {t("El archivo pasó de {antes} a {despues}. Lo de adentro quedó igual; WSL arranca normalmente la próxima vez que lo abras.", {
              antes: format_size_text(resultado.antes),
              despues: format_size_text(resultado.despues),
            })}
          </p>
          <div className="acciones">
            <button type="button" className="boton prim" onClick={quitar} data-principal>
              {t("Cerrar")}
            </button>
          </div>
        </>
      )}
    </Dialogo>
  );
}
