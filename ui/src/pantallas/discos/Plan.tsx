// The action plan at the top of a troubled disk's detail.
import { useEffect, useState } from "react";
import * as C from "../../cliente/comandos";
import type { Disco } from "../../cliente/tipos";
import type { DiskHealthResult, PhysicalDisk } from "../../cliente/tipos_salud";
import { abrir_direccion } from "../../config";
import { useMarco } from "../../marco/contexto";
import { pick_text, t } from "../../textos/idioma";
import { format_date, format_date_time, format_integer, format_percent, format_size_text } from "../../textos/formatos";
import {
  brand_of,
  first_repair_mark,
  is_nvme,
  plan_space,
  plan_steps,
  plan_visible,
  read_marks,
  report_file_name,
  warranty_report,
  web_search,
  write_marks,
  type Marcas,
  type Paso,
} from "./plan";
import { DialogoCopia } from "./Copia";

const ahora_s = () => Math.floor(Date.now() / 1000);

export function DiskPlan(props: {
  disco: PhysicalDisk;
  respuesta: DiskHealthResult;
  unidades: readonly Disco[];
  analizar: (raiz: string) => void;
  comprar?: (sugerencia: { bus: string; medio: string; pcie_generacion: number | null; tamano: number }) => void;
}) {
  const { disco: d, respuesta: r, unidades } = props;
  const marco = useMarco();
  const clave = d.serie || String(d.numero);
  const [marcas, setMarcas] = useState<Marcas>(() => read_marks(d));
  const [pcie, setPcie] = useState<boolean | null>(null);
  const [cambiando, setCambiando] = useState(false);
  const [errorPcie, setErrorPcie] = useState("");
  const [nuevos, setNuevos] = useState<number | null>(null);
  const [copiado, setCopiado] = useState(false);
  const nvme = is_nvme(d);
  useEffect(() => {
    setMarcas(read_marks(d));
    setPcie(null);
    if (!nvme) return;
    let vivo = true;
    C.ahorro_pcie(null).then(
      (v) => vivo && setPcie(v),
      () => undefined,
    );
    return () => {
      vivo = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [clave, nvme]);
  const primera = first_repair_mark(marcas);
  useEffect(() => {
    setNuevos(null);
    if (primera === null) return;
    let vivo = true;
    C.avisos_desde(d.numero, primera).then(
      (n) => vivo && setNuevos(n),
      () => undefined,
    );
    return () => {
      vivo = false;
    };
  }, [primera, d.numero]);
  if (!plan_visible(r)) return null;
  const guardar = (m: Marcas) => {
    setMarcas(m);
    write_marks(d, m);
  };
  const marcar = (p: Paso, si: boolean) => {
    const m = { ...marcas };
    if (si) m[p] = ahora_s();
    else delete m[p];
    guardar(m);
  };
  // The dialog may end after this plan was drawn again: the marks are read afresh.
  const copia_hecha = () => {
    const m = { ...read_marks(d), copia: ahora_s() };
    guardar(m);
  };
  const pasos = plan_steps(d, r, unidades);
  const hechos = pasos.filter((p) => marcas[p] !== undefined).length;
  const espacio = plan_space(d, unidades);
  const marca = brand_of(d.modelo);
  const cambiar = async () => {
    if (pcie === null) return;
    setCambiando(true);
    setErrorPcie("");
    try {
      const v = await C.ahorro_pcie(!pcie);
      setPcie(v);
      const m = { ...marcas };
      if (!v) m.energia = ahora_s();
      else delete m.energia;
      guardar(m);
    } catch (e) {
      setErrorPcie(e instanceof Error ? e.message : String(e));
    } finally {
      setCambiando(false);
    }
  };
  const informe = async () => {
    try {
      const html = warranty_report(d, r, ahora_s(), {
        t: (s) => t(s),
        par: pick_text,
        tam: format_size_text,
        fecha_hora: format_date_time,
      });
      const ruta = await C.guardar_informe(report_file_name(d.modelo), html);
      if (ruta) await C.abrir_archivo(ruta);
    } catch {
      // a report that cannot be saved or opened is not worth an error here
    }
  };
  const copiar = async () => {
    try {
      await navigator.clipboard.writeText(d.serie);
      setCopiado(true);
      setTimeout(() => setCopiado(false), 1800);
    } catch {
      // nothing copied: the button keeps its text
    }
  };
  const contenido: Record<Paso, { titulo: string; texto: string; acciones?: React.ReactNode }> = {
    copia: {
      titulo: t("Copia lo importante a otro disco"),
      texto: t(
        "Antes que nada. Quorvane copia tus carpetas a otro disco sano, comprueba cada archivo y no descarga nada de la nube (lo que está sólo en OneDrive ya está a salvo).",
      ),
      acciones: (
        <>
          <button
            type="button"
            className="boton"
            onClick={() =>
              marco.open_background_operation((quitar, id) => <DialogoCopia disco={d} unidades={unidades} quitar={quitar} id={id} hecha={copia_hecha} />)
            }
          >
            {t("Hacer la copia")}
          </button>
          <button type="button" className="enlace" onClick={() => void C.configuracion("copia").catch(() => undefined)}>
            {t("Copia de seguridad de Windows")}
          </button>
        </>
      ),
    },
    firmware: {
      titulo: t("Actualiza el firmware"),
      texto: t(
        "Tiene la versión {v}. Los fabricantes publican versiones que corrigen cuelgues y reinicios; se instalan con su propia herramienta (Quorvane no lo hace por seguridad).",
        { v: d.firmware || "—" },
      ),
      acciones: (
        <button type="button" className="enlace" onClick={() => abrir_direccion(web_search(`${marca} ${d.modelo} firmware update tool`))}>
          {t("Buscar la herramienta de {marca}", { marca })}
        </button>
      ),
    },
    espacio: {
      titulo: t("Libera {tam} para dejarle aire", { tam: format_size_text(espacio.liberar) }),
      texto: t(
        "Le queda {pct} libre. Los SSD, sobre todo los sin DRAM, se ponen lentos e inestables cuando están llenos; conviene dejarles al menos un 25 %.",
        { pct: format_percent(espacio.parte) },
      ),
      acciones: espacio.volumenes[0] && (
        <button type="button" className="boton" onClick={() => props.analizar(espacio.volumenes[0].raiz)}>
          {t("Analizar {letra}", { letra: espacio.volumenes[0].letra })}
        </button>
      ),
    },
    energia: {
      titulo: t("Apaga el ahorro de energía del PCIe"),
      texto:
        pcie === null
          ? t("Windows puede bajar la energía del enlace del disco para ahorrar; en algunos discos eso provoca los cuelgues.")
          : pcie
            ? t("Está activado. Apagarlo suele cortar los reinicios de discos NVMe inestables; se puede volver a activar con un clic.")
            : t("Está apagado: el disco recibe energía completa siempre."),
      acciones: pcie !== null && (
        <>
          <button type="button" className="boton" disabled={cambiando} onClick={() => void cambiar()}>
            {cambiando ? t("Cambiando…") : pcie ? t("Apagar el ahorro") : t("Volver a activarlo")}
          </button>
          {errorPcie && <span className="error">{errorPcie}</span>}
        </>
      ),
    },
    conexion: nvme
      ? {
          titulo: t("Revisa la ranura M.2"),
          texto: t(
            "Con la PC apagada y desenchufada: saca el disco, limpia el contacto, vuelve a colocarlo firme y atornillado. Si la placa tiene otra ranura M.2, pruébalo ahí.",
          ),
        }
      : {
          titulo: t("Revisa el cable y el puerto"),
          texto: t(
            "Con la PC apagada: cambia el cable SATA por uno nuevo y prueba otro puerto de la placa; los cables flojos son la causa más común de errores.",
          ),
        },
    garantia: {
      titulo: t("Si sigue igual: garantía"),
      texto: t("Número de serie {serie}. Quorvane arma un informe con la salud, los reinicios y la velocidad para presentar al fabricante.", {
        serie: d.serie || "—",
      }),
      acciones: (
        <>
          <button type="button" className="boton" disabled={!d.serie} onClick={() => void copiar()}>
            {copiado ? t("Copiado") : t("Copiar el número de serie")}
          </button>
          <button type="button" className="boton" onClick={() => void informe()}>
            {t("Informe para la garantía")}
          </button>
          <button type="button" className="enlace" onClick={() => abrir_direccion(web_search(`${marca} RMA warranty ${d.modelo}`))}>
            {t("Garantía de {marca}", { marca })}
          </button>
          {props.comprar && (
            <button
              type="button"
              className="enlace"
              onClick={() => props.comprar!({ bus: d.bus, medio: d.medio, pcie_generacion: d.pcie_generacion, tamano: d.tamano })}
            >
              {t("Ver con qué reemplazarlo")}
            </button>
          )}
        </>
      ),
    },
  };
  return (
    <section className="tarjeta plan" aria-label={t("Plan de acción")}>
      <div className="ceja">
        {t("Plan de acción")} · {t("{n} de {total} hechos", { n: format_integer(hechos), total: format_integer(pasos.length) })}
      </div>
      <h3>{r.salud.estado === "falla" ? t("Este disco está fallando: haz esto en orden") : t("Este disco da señales de problemas: así se ataja")}</h3>
      {primera !== null && nuevos !== null && (
        <p className={nuevos > 0 ? "tono-revisar" : "tono-bien"}>
          {nuevos > 0
            ? t("Desde el {fecha}, Windows avisó {n} problemas más de este disco: todavía no se arregló.", { fecha: format_date(primera), n: format_integer(nuevos) })
            : t("Desde el {fecha} no hubo ningún problema nuevo: lo que hiciste parece haber funcionado.", { fecha: format_date(primera) })}
        </p>
      )}
      <ol className="pasos">
        {pasos.map((p) => {
          const c = contenido[p];
          const m = marcas[p];
          return (
            <li key={p} data-paso={p} className={m !== undefined ? "hecho" : undefined}>
              <input
                type="checkbox"
                title={t("Marcar como hecho")}
                aria-label={`${t("Marcar como hecho")}: ${c.titulo}`}
                checked={m !== undefined}
                disabled={p === "energia"}
                onChange={(e) => marcar(p, e.target.checked)}
              />
              <div>
                <strong>{c.titulo}</strong>
                <p>{c.texto}</p>
                {c.acciones && <div className="acciones">{c.acciones}</div>}
                {m !== undefined && <small>{t("Hecho el {fecha}", { fecha: format_date_time(m) })}</small>}
              </div>
            </li>
          );
        })}
      </ol>
    </section>
  );
}
