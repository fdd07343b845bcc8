// The update banner: once a day the manifest, a newer version offered,
// "Ahora no" remembered; never while something runs.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { t } from "../textos/idioma";
import { in_shell, texto_error } from "../cliente/puente";
import * as C from "../cliente/comandos";
import { DIRECCION_INSTALADOR_TODOS, DIRECCION_MANIFIESTO, DIRECCION_WEB, abrir_direccion } from "../config";
import { useMarco } from "../marco/contexto";
import { guardar_recuerdo, leer_recuerdo } from "../marco/recuerdos";

const K_BUSCAR = "quorvane_buscar_version";
const K_REVISADA = "quorvane_version_revisada";
const K_OMITIDA = "quorvane_version_omitida";
const HORA = 3_600_000;
const DIA = 86_400_000;

const leer = leer_recuerdo;
const escribir = guardar_recuerdo;

const oyentes = new Set<() => void>();
export function set_update_check(si: boolean): void {
  escribir(K_BUSCAR, si ? "si" : "no");
  oyentes.forEach((f) => f());
}
export const update_check_wanted = () => leer(K_BUSCAR) !== "no";
const suscribir = (f: () => void) => {
  oyentes.add(f);
  return () => oyentes.delete(f);
};
export const useUpdateCheck = () => useSyncExternalStore(suscribir, update_check_wanted);

export function es_mas_nueva(a: string, b: string): boolean {
  const pa = a.split(".").map((x) => parseInt(x, 10) || 0);
  const pb = b.split(".").map((x) => parseInt(x, 10) || 0);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = pa[i] ?? 0;
    const y = pb[i] ?? 0;
    if (x !== y) return x > y;
  }
  return false;
}
export const version_valida = (v: unknown): v is string => typeof v === "string" && /^\d+(\.\d+){1,3}$/.test(v);

// One run of the check: the remembered version within a day, else the manifest.
export async function revisar_version(ahora = Date.now()): Promise<string | null> {
  const ultima = Number(leer(K_REVISADA) ?? 0) || 0;
  if (ahora - ultima < DIA) return leer(K_REVISADA + "_v");
  let r: Response;
  try {
    r = await fetch(DIRECCION_MANIFIESTO, { cache: "no-store" });
  } catch {
    return null;
  }
  if (!r.ok) return null;
  let m: unknown;
  try {
    m = await r.json();
  } catch {
    return null;
  }
  escribir(K_REVISADA, String(ahora));
  const v = (m as { version?: unknown })?.version;
  if (!version_valida(v)) return leer(K_REVISADA + "_v");
  escribir(K_REVISADA + "_v", v);
  return v;
}

export function UpdateBanner({ version }: { version: string | null }) {
  const m = useMarco();
  const quiere = useUpdateCheck();
  const [tienda, setTienda] = useState<boolean | null>(in_shell ? null : true);
  const [ofrecida, setOfrecida] = useState<string | null>(null);
  const [progreso, setProgreso] = useState<number | null>(null);
  const [falla, setFalla] = useState<string | null>(null);
  const [esperar, setEsperar] = useState(false);
  const [omitida, setOmitida] = useState(() => leer(K_OMITIDA));
  const vivo = useRef(true);

  useEffect(() => {
    vivo.current = true;
    if (in_shell) C.de_la_tienda().then((x) => vivo.current && setTienda(!!x));
    return () => {
      vivo.current = false;
    };
  }, []);

  const activo = in_shell && tienda === false && !!version && version !== "desarrollo" && quiere;
  useEffect(() => {
    if (!activo || !version) return;
    let corriendo = false;
    const correr = async () => {
      if (corriendo) return;
      corriendo = true;
      try {
        const v = await revisar_version();
        if (vivo.current && v && es_mas_nueva(v, version)) setOfrecida(v);
      } finally {
        corriendo = false;
      }
    };
    correr();
    const id = setInterval(correr, HORA);
    return () => clearInterval(id);
  }, [activo, version]);

  if (!activo || !ofrecida || ofrecida === omitida) return null;

  const actualizar = async () => {
    setFalla(null);
    let en_curso = m.show_unfinished_operation();
    if (!en_curso) {
      const l = await C.operacion_en_curso().catch(() => [] as string[]);
      en_curso = Array.isArray(l) && l.length > 0;
    }
    if (en_curso) {
      setEsperar(true);
      return;
    }
    setEsperar(false);
    try {
      if (await C.version_portatil()) return abrir_direccion(DIRECCION_WEB);
      if (await C.instalado_para_todos()) return abrir_direccion(DIRECCION_INSTALADOR_TODOS);
      // This shell has no updater of its own: the site offers the download.
      abrir_direccion(DIRECCION_WEB);
    } catch (e) {
      setProgreso(null);
      setFalla(texto_error(e));
    }
  };

  const v = ofrecida;
  let texto = t("Quorvane {v} está disponible.", { v });
  if (progreso !== null) texto = t("Bajando Quorvane {v}… {pct}", { v, pct: `${Math.round(progreso * 100)} %` });
  else if (esperar) texto = t("Primero espera a que termine lo que se está haciendo: instalar Quorvane {v} cierra la app.", { v });
  else if (falla) texto = t("No se pudo actualizar sola: {error}", { error: falla });
  return (
    <div className="aviso-version" role="status">
      <span>{texto}</span>
      {falla ? (
        <button type="button" className="boton chico prim" onClick={() => abrir_direccion(DIRECCION_WEB)}>
          {t("Descargar")}
        </button>
      ) : (
        <button type="button" className="boton chico prim" disabled={progreso !== null} onClick={actualizar}>
          {t("Actualizar ahora")}
        </button>
      )}
      <button
        type="button"
        className="enlace"
        onClick={() => {
          escribir(K_OMITIDA, v);
          setOmitida(v);
        }}
      >
        {t("Ahora no")}
      </button>
    </div>
  );
}
