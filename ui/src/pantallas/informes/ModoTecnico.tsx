// The "Modo técnico" card of the settings screen: the technician's name,
// contact and logo for the customer report, and the portable copy.
import "./informes.css";
import { useEffect, useRef, useState } from "react";
import * as C from "../../cliente/comandos";
import { texto_error } from "../../cliente/puente";
import { t } from "../../textos/idioma";
import { technician_record } from "../../informes/cliente";
import type { TechnicianRecord } from "../../informes/html";
import { avisar_fallo } from "../../marco/fallos";

export const MAX_LOGO = 15_728_640;
const TIPOS_LOGO = "image/png,image/jpeg,image/webp,image/bmp,image/gif";
const MENSAJE_IMAGEN = "Esa imagen no se pudo abrir: usa un PNG, JPG, WebP, BMP o GIF.";

// Guardar only when a record is there and a trimmed field differs from it.
export function technician_changed(r: TechnicianRecord | null, nombre: string, contacto: string): boolean {
  return r !== null && (nombre.trim() !== r.nombre || contacto.trim() !== r.contacto);
}

function leer_como_url(archivo: File): Promise<string> {
  return new Promise((listo, falla) => {
    const lector = new FileReader();
    lector.onload = () => (typeof lector.result === "string" ? listo(lector.result) : falla(new Error("lectura")));
    lector.onerror = () => falla(lector.error ?? new Error("lectura"));
    lector.readAsDataURL(archivo);
  });
}

export function TarjetaModoTecnico() {
  const [registro, setRegistro] = useState<TechnicianRecord | null>(null);
  const [nombre, setNombre] = useState("");
  const [contacto, setContacto] = useState("");
  const [error, setError] = useState("");
  const [guardado, setGuardado] = useState(false);
  const selector = useRef<HTMLInputElement>(null);
  const vivo = useRef(true);
  const reloj = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    vivo.current = true;
    C.tecnico_leer()
      .then((v) => {
        if (!vivo.current) return;
        const r = technician_record(v);
        setRegistro(r);
        setNombre(r.nombre);
        setContacto(r.contacto);
      })
      .catch(avisar_fallo);
    return () => {
      vivo.current = false;
      if (reloj.current) clearTimeout(reloj.current);
    };
  }, []);

  const elegido = async (archivo: File | undefined) => {
    setError("");
    try {
      if (!archivo) return;
      if (archivo.size > MAX_LOGO) {
        setError(t(MENSAJE_IMAGEN));
        return;
      }
      let url: string;
      try {
        url = await leer_como_url(archivo);
      } catch {
        if (vivo.current) setError(t(MENSAJE_IMAGEN));
        return;
      }
      try {
        const r = technician_record(await C.tecnico_logo(url));
        if (vivo.current) setRegistro(r);
      } catch (e) {
        if (vivo.current) setError(texto_error(e));
      }
    } finally {
      if (selector.current) selector.current.value = "";
    }
  };

  const quitar = () => {
    setError("");
    C.tecnico_logo("").then(
      (v) => vivo.current && setRegistro(technician_record(v)),
      (e) => vivo.current && setError(texto_error(e)),
    );
  };

  const guardar = () => {
    setError("");
    C.tecnico_guardar(nombre, contacto).then(
      (v) => {
        if (!vivo.current) return;
        const r = technician_record(v);
        setRegistro(r);
        setNombre(r.nombre);
        setContacto(r.contacto);
        setGuardado(true);
        if (reloj.current) clearTimeout(reloj.current);
        reloj.current = setTimeout(() => vivo.current && setGuardado(false), 6000);
      },
      (e) => vivo.current && setError(texto_error(e)),
    );
  };

  const logo = registro?.logo ?? "";
  return (
    <section className="tarjeta ajuste tecnico">
      <div>
        <h2>{t("Modo técnico")}</h2>
        <p>{t("Para quien arregla PC de otros: un informe para el cliente con tu nombre y tu logo, y una versión portátil que se lleva en un pendrive.")}</p>
        <div className="tecnico-campos">
          <label className="campo ancho">
            <span>{t("Técnico o empresa")}</span>
            <input type="text" maxLength={120} value={nombre} placeholder={t("Tu nombre o el de tu empresa")} onChange={(e) => setNombre(e.target.value)} />
          </label>
          <label className="campo ancho">
            <span>{t("Teléfono o correo")}</span>
            <input
              type="text"
              maxLength={200}
              value={contacto}
              placeholder={`+00 000 000 0000 · ${t("nombre@ejemplo.com")}`}
              onChange={(e) => setContacto(e.target.value)}
            />
          </label>
          <div className="tecnico-logo">
            {logo ? <img src={logo} alt={t("Logo")} /> : <span className="ayuda">{t("Sin logo")}</span>}
            <button type="button" className="boton chico" onClick={() => selector.current?.click()}>
              {logo ? t("Cambiar el logo") : t("Elegir un logo")}
            </button>
            {logo && (
              <button type="button" className="boton chico fantasma" onClick={quitar}>
                {t("Quitar")}
              </button>
            )}
            <input ref={selector} type="file" hidden accept={TIPOS_LOGO} data-testid="logo-archivo" onChange={(e) => void elegido(e.target.files?.[0])} />
          </div>
          <div className="tecnico-guardar">
            <button type="button" className="boton prim" disabled={!technician_changed(registro, nombre, contacto)} onClick={guardar}>
              {t("Guardar")}
            </button>
            <span role="status">{guardado ? t("Guardado") : ""}</span>
          </div>
          {error && (
            <p className="error" role="alert">
              {error}
            </p>
          )}
        </div>
        <p className="ayuda">{t('El botón "Informe para el cliente" está en Discos y en Sugerencias.')}</p>
        <h3>{t("Versión portátil")}</h3>
        <p className="ayuda">
          {registro?.portatil
            ? t("Estás usando la versión portátil: todo se guarda en {ruta}.", { ruta: registro.portatil })
            : t('Copia Quorvane.exe a un pendrive y crea al lado un archivo vacío llamado "quorvane-portable" (sin extensión): todo se guarda en la carpeta "Quorvane-datos", al lado, y no deja nada en la PC.')}
        </p>
      </div>
    </section>
  );
}
