// The "Mis reglas" card of the settings screen: folders always ignored,
// caches cleaned every week, and the file that carries both to another PC.
import "./informes.css";
import { useEffect, useRef, useState, type FormEvent } from "react";
import * as C from "../../cliente/comandos";
import type { CacheLimpiable, ReglasPropias } from "../../cliente/tipos";
import { texto_error } from "../../cliente/puente";
import { t } from "../../textos/idioma";
import { avisar_fallo, sin_aviso } from "../../marco/fallos";

export const MAX_IMPORTACION = 2_000_000;
const NO_ES_ARCHIVO = "El archivo no es de reglas de Quorvane.";


const textos = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);
export function own_rules(v: unknown): ReglasPropias {
  const o = (v && typeof v === "object" ? v : {}) as Record<string, unknown>;
  return { ignorar: textos(o.ignorar), limpiar_semanal: textos(o.limpiar_semanal) };
}
export function cleanable_caches(v: unknown): CacheLimpiable[] {
  if (!Array.isArray(v)) return [];
  return v
    .filter((c) => c && typeof c === "object" && typeof c.ruta === "string")
    .map((c) => ({ ruta: c.ruta, titulo: typeof c.titulo === "string" ? c.titulo : "", regla: typeof c.regla === "string" ? c.regla : "" }));
}

// The caches not yet listed, compared in lower case as written.
export function offered_caches(caches: readonly CacheLimpiable[], listadas: readonly string[]): CacheLimpiable[] {
  const ya = new Set(listadas.map((x) => x.toLowerCase()));
  return caches.filter((c) => !ya.has(c.ruta.toLowerCase()));
}

export function weekly_entry_text(ruta: string, caches: readonly CacheLimpiable[]): string {
  const c = caches.find((x) => x.ruta.toLowerCase() === ruta.toLowerCase());
  return c ? `${c.titulo} · ${ruta}` : ruta;
}

interface Nota {
  texto: string;
  error: boolean;
}

function leer_texto(archivo: File): Promise<string> {
  return typeof archivo.text === "function"
    ? archivo.text()
    : new Promise((listo, falla) => {
        const l = new FileReader();
        l.onload = () => listo(String(l.result ?? ""));
        l.onerror = () => falla(l.error ?? new Error("lectura"));
        l.readAsText(archivo);
      });
}

export function TarjetaMisReglas({ programado, solo_mirar }: { programado: string; solo_mirar: boolean }) {
  const [reglas, setReglas] = useState<ReglasPropias>({ ignorar: [], limpiar_semanal: [] });
  const [cargadas, setCargadas] = useState(false);
  const [caches, setCaches] = useState<CacheLimpiable[]>([]);
  const [campo, setCampo] = useState("");
  const [eleccion, setEleccion] = useState("");
  const [nota, setNota] = useState<Nota | null>(null);
  const selector = useRef<HTMLInputElement>(null);
  const vivo = useRef(true);
  const reloj = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    vivo.current = true;
    C.reglas_propias().then(
      (v) => {
        if (!vivo.current) return;
        setReglas(own_rules(v));
        setCargadas(true);
      },
      avisar_fallo,
    );
    C.caches_para_limpiar().then(
      (v) => vivo.current && setCaches(cleanable_caches(v)),
      // The weekly list then offers nothing to add; what it holds stays.
      sin_aviso,
    );
    return () => {
      vivo.current = false;
      if (reloj.current) clearTimeout(reloj.current);
    };
  }, []);

  const limpiar_nota = () => {
    if (reloj.current) clearTimeout(reloj.current);
    setNota(null);
  };
  const exito = (texto: string) => {
    if (!vivo.current) return;
    setNota({ texto, error: false });
    reloj.current = setTimeout(() => vivo.current && setNota(null), 6000);
  };
  const fallo = (e: unknown) => vivo.current && setNota({ texto: texto_error(e), error: true });

  // Every change answers both lists.
  const cambiar = async (orden: Promise<ReglasPropias>, texto?: string, luego?: () => void) => {
    limpiar_nota();
    try {
      const r = own_rules(await orden);
      if (!vivo.current) return;
      setReglas(r);
      setCargadas(true);
      luego?.();
      if (texto) exito(texto);
    } catch (e) {
      fallo(e);
    }
  };

  const agregar_ignorada = (e: FormEvent) => {
    e.preventDefault();
    const ruta = campo.trim();
    if (!ruta) return;
    void cambiar(C.ignorar_carpeta(ruta, true), t("Listo: se aplica desde el próximo análisis."), () => setCampo(""));
  };
  const agregar_cache = (e: FormEvent) => {
    e.preventDefault();
    if (!eleccion) return;
    void cambiar(C.limpiar_semanal(eleccion, true), t("Listo: se limpia en el próximo análisis programado."), () => setEleccion(""));
  };

  const exportar = async () => {
    limpiar_nota();
    try {
      const texto = await C.exportar_reglas_propias();
      const ruta = await C.guardar_informe("Quorvane-mis-reglas.json", texto);
      exito(t("Guardado en {ruta}", { ruta: String(ruta) }));
    } catch (e) {
      fallo(e);
    }
  };

  const importar = async (archivo: File | undefined) => {
    limpiar_nota();
    try {
      if (!archivo) return;
      if (archivo.size > MAX_IMPORTACION) {
        setNota({ texto: t(NO_ES_ARCHIVO), error: true });
        return;
      }
      const r = await C.importar_reglas_propias(await leer_texto(archivo));
      if (!vivo.current) return;
      setReglas(own_rules(r?.reglas));
      setCargadas(true);
      const n = typeof r?.agregadas === "number" ? r.agregadas : 0;
      const m = typeof r?.omitidas === "number" ? r.omitidas : 0;
      exito(
        m !== 0
          ? t("Se sumaron {n} reglas. {m} no se pudieron sumar (una caché que no existe en esta PC o una ruta que no es completa).", { n, m })
          : t("Se sumaron {n} reglas.", { n }),
      );
    } catch (e) {
      fallo(e);
    } finally {
      if (selector.current) selector.current.value = "";
    }
  };

  const ofrecidas = offered_caches(caches, reglas.limpiar_semanal);
  return (
    <section className="tarjeta mis-reglas">
      <h2>{t("Mis reglas")}</h2>
      <p>{t("Reglas tuyas, que valen además de las de Quorvane. Se guardan en este equipo y se pueden llevar a otro con Exportar e Importar.")}</p>

      <h3>{t("Siempre ignorar esta carpeta")}</h3>
      <p className="ayuda">
        {t("Nada de lo que tiene adentro aparece en ninguna sugerencia ni en la limpieza automática. También se agrega desde Explorar, con el clic derecho.")}
      </p>
      {reglas.ignorar.length === 0 ? (
        <p className="ayuda">{t("Todavía no ignoras ninguna carpeta.")}</p>
      ) : (
        <ul className="lista-propias" aria-label={t("Siempre ignorar esta carpeta")}>
          {reglas.ignorar.map((r) => (
            <li key={r}>
              <span className="ruta" title={r}>
                {r}
              </span>
              <button type="button" className="boton chico fantasma" onClick={() => void cambiar(C.ignorar_carpeta(r, false))}>
                {t("Quitar")}
              </button>
            </li>
          ))}
        </ul>
      )}
      <form className="fila-propias" onSubmit={agregar_ignorada}>
        <input
          type="text"
          aria-label={t("Carpeta para ignorar siempre")}
          placeholder={"C:\\Users\\…\\Proyectos\\no-tocar"}
          spellCheck={false}
          value={campo}
          onChange={(e) => setCampo(e.target.value)}
        />
        <button type="submit" className="boton chico" disabled={campo.trim() === ""}>
          {t("Agregar")}
        </button>
      </form>

      <h3>{t("Limpiar sola cada semana")}</h3>
      <p className="ayuda">
        {t('Para cachés que Quorvane ya conoce como "sin riesgo": una vez por semana, el análisis programado manda a la papelera lo que encuentre adentro. Queda en el Historial y se puede deshacer.')}
      </p>
      {solo_mirar ? (
        <p className="nota">{t('Con el modo "sólo mirar" no se limpia nada.')}</p>
      ) : programado === "nunca" ? (
        <p className="nota">{t("Primero activa el análisis programado.")}</p>
      ) : null}
      {reglas.limpiar_semanal.length > 0 && (
        <ul className="lista-propias" aria-label={t("Limpiar sola cada semana")}>
          {reglas.limpiar_semanal.map((r) => (
            <li key={r}>
              <span className="ruta" title={r}>
                {weekly_entry_text(r, caches)}
              </span>
              <button type="button" className="boton chico fantasma" onClick={() => void cambiar(C.limpiar_semanal(r, false))}>
                {t("Quitar")}
              </button>
            </li>
          ))}
        </ul>
      )}
      {ofrecidas.length > 0 ? (
        <form className="fila-propias" onSubmit={agregar_cache}>
          <select aria-label={t("Caché para limpiar sola cada semana")} value={eleccion} onChange={(e) => setEleccion(e.target.value)}>
            <option value="">{t("Elige una caché…")}</option>
            {ofrecidas.map((c) => (
              <option key={c.ruta} value={c.ruta}>
                {`${c.titulo} · ${c.ruta}`}
              </option>
            ))}
          </select>
          <button type="submit" className="boton chico" disabled={eleccion === ""}>
            {t("Agregar")}
          </button>
        </form>
      ) : caches.length === 0 ? (
        <p className="ayuda">{t("En esta PC no hay cachés conocidas para limpiar solas.")}</p>
      ) : null}

      <div className="fila-propias">
        <button type="button" className="boton" disabled={!cargadas} onClick={() => void exportar()}>
          {t("Exportar")}
        </button>
        <button type="button" className="boton" onClick={() => selector.current?.click()}>
          {t("Importar")}
        </button>
        <input ref={selector} type="file" hidden accept=".json,application/json" data-testid="reglas-archivo" onChange={(e) => void importar(e.target.files?.[0])} />
      </div>
      {nota && (
        <p className={nota.error ? "error" : "ayuda"} role={nota.error ? "alert" : "status"}>
          {nota.texto}
        </p>
      )}
    </section>
  );
}
