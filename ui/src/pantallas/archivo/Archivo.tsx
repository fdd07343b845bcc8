// What was archived to other drives: the folders grouped by drive (those
// connected first), the search of the archived names, which works while
// their drive is away, and putting a folder back. Created anew each time it
// is shown, so each showing reads the listing once.
import { useEffect, useMemo, useRef, useState } from "react";
import * as C from "../../cliente/comandos";
import type { ArchivedFolderView, ArchiveSearchHit, AvanceAccion } from "../../cliente/tipos";
import { Dialogo } from "../../marco/Dialogo";
import { EstimatedProgressBar, MagnitudeBar, SortableColumnHead } from "../../marco/widgets";
import { t } from "../../textos/idioma";
import { format_date, format_percent, format_size_text, plural_text } from "../../textos/formatos";
import {
  type ColumnaArchivo,
  type Direccion,
  drive_groups,
  error_text,
  folder_name,
  hit_folder,
  hit_open_path,
  largest_bytes,
  next_order,
  progress_share,
  sort_rows,
} from "./logica";
import "./archivo.css";

const MAXIMO = 500;

export function PantallaArchivo() {
  const [filas, setFilas] = useState<ArchivedFolderView[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [listo, setListo] = useState<string | null>(null);
  const [devolver, setDevolver] = useState<ArchivedFolderView | null>(null);

  useEffect(() => {
    let vivo = true;
    C.archivo_lista().then(
      (r) => vivo && setFilas(Array.isArray(r?.carpetas) ? r.carpetas : []),
      (e) => {
        if (!vivo) return;
        setError(error_text(e));
        setFilas([]);
      },
    );
    return () => {
      vivo = false;
    };
  }, []);

  if (filas === null)
    return (
      <section className="vista archivo">
        <EstimatedProgressBar etiqueta={t("Leyendo el catálogo…")} esperado={800} />
      </section>
    );
  return (
    <section className="vista archivo">
      <header className="titular">
        <div className="ceja">{t("Archivadas")}</div>
        <h1>{t("Lo que archivaste en otros discos")}</h1>
        <p>
          {t(
            "Carpetas que no abrías hace años y pasaste a otro disco. Busca un archivo por su nombre aunque ese disco no esté conectado: Quorvane te dice en cuál está.",
          )}
        </p>
      </header>
      {error && <p className="error" role="alert">{error}</p>}
      {listo && <p className="nota-listo" role="status">{listo}</p>}
      <Buscador filas={filas} />
      {filas.length === 0 ? (
        <p className="vacio">
          {t(
            "Todavía no archivaste nada. Las carpetas que no abres hace más de 2 años aparecen en Sugerencias, con el botón \"Archivar en otro disco\".",
          )}
        </p>
      ) : (
        <Listado filas={filas} devolver={setDevolver} />
      )}
      {devolver && (
        <DialogoDevolver
          fila={devolver}
          cerrar={() => setDevolver(null)}
          hecho={(carpetas) => {
            setFilas(carpetas);
            setError(null);
            setListo(t("Listo: {nombre} volvió a {ruta}.", { nombre: folder_name(devolver.origen), ruta: devolver.origen }));
            setDevolver(null);
          }}
        />
      )}
    </section>
  );
}

function Listado({ filas, devolver }: { filas: ArchivedFolderView[]; devolver: (f: ArchivedFolderView) => void }) {
  const [orden, setOrden] = useState<{ columna: ColumnaArchivo; dir: Direccion }>({ columna: "fecha", dir: "desc" });
  const grupos = useMemo(() => drive_groups(sort_rows(filas, orden.columna, orden.dir)), [filas, orden]);
  const mayor = largest_bytes(filas);
  const total = filas.reduce((s, f) => s + f.bytes, 0);
  const elegir = (c: ColumnaArchivo) => setOrden((o) => next_order(o, c));
  let posicion = 0;
  return (
    <>
      <p className="resumen-archivo">
        {plural_text(filas.length, "{n} carpeta archivada, {tam} en total.", "{n} carpetas archivadas, {tam} en total.", {
          tam: format_size_text(total),
        })}
      </p>
      <table className="tabla-archivo">
        <thead>
          <tr>
            <SortableColumnHead columna="nombre" etiqueta={t("Carpeta")} orden={orden} elegir={elegir} />
            <SortableColumnHead columna="fecha" etiqueta={t("Archivada")} orden={orden} elegir={elegir} />
            <SortableColumnHead columna="bytes" etiqueta={t("Tamaño")} orden={orden} elegir={elegir} />
            <th scope="col">
              <span className="solo-lector">{t("Acciones")}</span>
            </th>
          </tr>
        </thead>
        {grupos.map((g) => (
          <tbody key={g.disco} className={g.conectado ? "grupo conectado" : "grupo ausente"}>
            <tr className="cabeza-grupo">
              <th scope="colgroup" colSpan={4}>
                <span className="disco-grupo">{g.disco}</span>{" "}
                <span className="estado-grupo">
                  {g.conectado ? t("Conectado") : t("No está conectado: conéctalo para abrir o devolver lo que tiene")}
                </span>
              </th>
            </tr>
            {g.filas.map((f) => (
              <Fila key={f.id} f={f} mayor={mayor} posicion={posicion++} devolver={devolver} />
            ))}
          </tbody>
        ))}
      </table>
    </>
  );
}

function Fila({ f, mayor, posicion, devolver }: { f: ArchivedFolderView; mayor: number; posicion: number; devolver: (f: ArchivedFolderView) => void }) {
  const partes = [f.origen, plural_text(f.archivos, "{n} archivo", "{n} archivos")];
  if (f.dejado === "acceso") partes.push(t("con un acceso en su lugar"));
  if (f.truncado) partes.push(t("el catálogo tiene los primeros 200.000 archivos"));
  return (
    <tr className="fila-archivada">
      <td>
        <strong className="nombre-archivada" title={f.origen}>
          {folder_name(f.origen) || f.origen}
        </strong>
        <div className="ayuda">{partes.join(" · ")}</div>
      </td>
      <td className="cifra">{format_date(f.fecha)}</td>
      <td className="celda-tam">
        <MagnitudeBar texto={format_size_text(f.bytes)} proporcion={f.bytes / mayor} posicion={posicion} />
      </td>
      <td>
        {f.conectado ? (
          <div className="acciones-fila">
            <button type="button" className="boton chico" title={t("Lo mueve de vuelta a donde estaba")} onClick={() => devolver(f)}>
              {t("Devolver")}
            </button>
            <button type="button" className="boton chico fantasma" onClick={() => void C.abrir(f.ruta_actual).catch(() => undefined)}>
              {t("Abrir la carpeta")}
            </button>
          </div>
        ) : (
          <span className="conecta">{t("Conecta {disco}", { disco: f.disco })}</span>
        )}
      </td>
    </tr>
  );
}

function Buscador({ filas }: { filas: ArchivedFolderView[] }) {
  const [texto, setTexto] = useState("");
  const [aciertos, setAciertos] = useState<ArchiveSearchHit[] | null>(null);
  const [buscando, setBuscando] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const ultimo = useRef("");
  const limpio = texto.trim();
  const corto = [...limpio].length < 2;

  useEffect(() => {
    ultimo.current = limpio;
    setError(null);
    if (corto) {
      setAciertos(null);
      setBuscando(false);
      return;
    }
    const espera = setTimeout(() => {
      setBuscando(true);
      C.archivo_buscar(limpio).then(
        (r) => {
          // An answer for a text changed since is dropped.
          if (ultimo.current !== limpio) return;
          setAciertos(Array.isArray(r) ? r : []);
          setBuscando(false);
        },
        (e) => {
          if (ultimo.current !== limpio) return;
          setError(error_text(e));
          setAciertos(null);
          setBuscando(false);
        },
      );
    }, 250);
    return () => clearTimeout(espera);
  }, [limpio, corto]);

  return (
    <section className="buscador-archivo">
      <input
        type="search"
        className="campo-busqueda"
        value={texto}
        onChange={(e) => setTexto(e.target.value)}
        placeholder={t("Buscar un archivo por su nombre…")}
        aria-label={t("Buscar en el archivo")}
      />
      {!corto && buscando && <p className="ayuda" role="status">{t("Buscando…")}</p>}
      {!corto && error && <p className="error" role="alert">{error}</p>}
      {!corto && !buscando && aciertos && <Encontrados aciertos={aciertos} filas={filas} />}
    </section>
  );
}

function Encontrados({ aciertos, filas }: { aciertos: ArchiveSearchHit[]; filas: ArchivedFolderView[] }) {
  return (
    <div className="encontrados">
      <div className="ceja">{t("Encontrados")}</div>
      <p className="cuenta-encontrados">
        {aciertos.length >= MAXIMO
          ? t("Los primeros 500: escribe más para acotar")
          : plural_text(aciertos.length, "{n} archivo", "{n} archivos")}
      </p>
      {aciertos.length === 0 ? (
        <p className="vacio">{t("No hay ningún archivo con ese nombre en lo archivado.")}</p>
      ) : (
        <table className="tabla-archivo tabla-encontrados">
          <thead>
            <tr>
              <th scope="col">{t("Archivo")}</th>
              <th scope="col">{t("Dónde está")}</th>
              <th scope="col">
                <span className="solo-lector">{t("Acciones")}</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {aciertos.map((h, i) => (
              <tr key={`${h.id}-${i}`}>
                <td>
                  <strong>{h.nombre}</strong>
                  <div className="ayuda">{t("Estaba en {ruta}", { ruta: hit_folder(h.ruta) })}</div>
                </td>
                <td>{h.disco}</td>
                <td>
                  {h.conectado ? (
                    <button
                      type="button"
                      className="boton chico fantasma"
                      onClick={() => {
                        const ruta = hit_open_path(h, filas);
                        if (ruta) void C.abrir(ruta).catch(() => undefined);
                      }}
                    >
                      {t("Abrir la carpeta")}
                    </button>
                  ) : (
                    <span className="conecta">{t("Conecta ese disco")}</span>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

function DialogoDevolver(p: { fila: ArchivedFolderView; cerrar: () => void; hecho: (carpetas: ArchivedFolderView[]) => void }) {
  const [corriendo, setCorriendo] = useState(false);
  const [avance, setAvance] = useState<AvanceAccion | null>(null);
  const [error, setError] = useState<string | null>(null);
  const enviado = useRef(false);
  const nombre = folder_name(p.fila.origen) || p.fila.origen;
  const empezar = () => {
    if (enviado.current) return;
    enviado.current = true;
    setCorriendo(true);
    setError(null);
    setAvance(null);
    C.archivo_devolver(p.fila.id, (a: AvanceAccion) => setAvance(a)).then(
      (r) => p.hecho(Array.isArray(r?.carpetas) ? r.carpetas : []),
      (e) => {
        enviado.current = false;
        setCorriendo(false);
        setError(error_text(e));
      },
    );
  };
  const parte = progress_share(avance);
  return (
    <Dialogo
      etiqueta={t("Devolver a su lugar")}
      titulo={t("¿Devolver {nombre} a su lugar?", { nombre })}
      cerrar={corriendo ? undefined : p.cerrar}
      clase="dialogo-devolver"
    >
      <p>
        {t("Se mueve de vuelta a {ruta}, verificando cada archivo, y sale del archivo. Hacen falta {tam} libres en ese disco.", {
          ruta: p.fila.origen,
          tam: format_size_text(p.fila.bytes),
        })}{" "}
        {p.fila.dejado === "acceso"
          ? t("El acceso que quedó en su lugar se reemplaza por la carpeta.")
          : t("La nota que quedó en su lugar se borra.")}
      </p>
      {corriendo && (
        <div className="avance-devolver">
          <div role="progressbar" aria-label={t("Devolviendo…")} aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(parte * 100)} className="barra">
            <div className="barra-llena" style={{ width: `${parte * 100}%` }} />
          </div>
          <div className="cifra">
            {avance
              ? t("{hechos} de {total} · {pct}", {
                  hechos: format_size_text(avance.bytes),
                  total: format_size_text(avance.bytes_total),
                  pct: format_percent(avance.bytes_total > 0 ? avance.bytes / avance.bytes_total : 0),
                })
              : t("Empezando…")}
          </div>
          {avance?.actual && <div className="ayuda actual">{avance.actual}</div>}
        </div>
      )}
      {error && <p className="error" role="alert">{error}</p>}
      <div className="modal-acciones">
        <button type="button" className="boton fantasma" disabled={corriendo} onClick={p.cerrar}>
          {t("Cancelar")}
        </button>
        <button type="button" className="boton prim" data-principal disabled={corriendo} onClick={empezar}>
          {corriendo ? t("Devolviendo…") : t("Devolver a su lugar")}
        </button>
      </div>
    </Dialogo>
  );
}
