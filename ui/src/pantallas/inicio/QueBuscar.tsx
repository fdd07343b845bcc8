// The panel "Qué buscar": every rule and built-in finding kind, by group.
import { useEffect, useRef, useState } from "react";
import type { Aspecto } from "../../cliente/tipos";
import { t } from "../../textos/idioma";

const RIESGO: Record<string, string> = { seguro: "Sin riesgo", revisar: "Revisa antes", cuidado: "Cuidado" };

function Casilla(props: { marcada: boolean; parcial?: boolean; cambiar: () => void; children: React.ReactNode; titulo?: string }) {
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (ref.current) ref.current.indeterminate = !!props.parcial;
  }, [props.parcial]);
  return (
    <label className="casilla" title={props.titulo}>
      <input ref={ref} type="checkbox" checked={props.marcada} onChange={props.cambiar} />
      {props.children}
    </label>
  );
}

export function grupos_de(aspectos: readonly Aspecto[]): [string, Aspecto[]][] {
  const orden = new Map<string, Aspecto[]>();
  for (const a of aspectos) {
    const g = a.grupo || t("Otros");
    if (!orden.has(g)) orden.set(g, []);
    orden.get(g)!.push(a);
  }
  return [...orden];
}

export function QueBuscar(props: { aspectos: Aspecto[]; apagados: string[]; guardar: (apagados: string[]) => void }) {
  const { aspectos, apagados, guardar } = props;
  const [abierto, setAbierto] = useState(false);
  const encendidas = aspectos.filter((a) => !apagados.includes(a.id)).length;
  const todas = encendidas === aspectos.length;
  const boton = todas
    ? t("Todo ({n})", { n: aspectos.length })
    : t("{activas} de {total}", { activas: encendidas, total: aspectos.length });
  const ids = (l: readonly Aspecto[]) => l.map((a) => a.id);
  return (
    <div className="que-buscar">
      <div className="que-buscar-cabeza">
        <span className="rotulo" id="rotulo-que-buscar">{t("Qué buscar")}</span>
        <button type="button" className="boton chico" aria-expanded={abierto} aria-describedby="rotulo-que-buscar" onClick={() => setAbierto((x) => !x)}>
          {boton}
        </button>
      </div>
      {abierto && (
        <div className="que-buscar-panel">
          <Casilla
            marcada={todas && aspectos.length > 0}
            parcial={!todas && encendidas > 0}
            cambiar={() => guardar(todas ? ids(aspectos) : [])}
          >
            <b>{t("Seleccionar todo")}</b>
          </Casilla>
          {grupos_de(aspectos).map(([grupo, lista]) => {
            const on = lista.filter((a) => !apagados.includes(a.id)).length;
            const llenas = on === lista.length;
            const del_grupo = new Set(ids(lista));
            return (
              <fieldset key={grupo} className="grupo-aspectos">
                <legend>
                  <Casilla
                    marcada={llenas}
                    parcial={!llenas && on > 0}
                    cambiar={() =>
                      guardar(llenas ? [...apagados.filter((x) => !del_grupo.has(x)), ...ids(lista)] : apagados.filter((x) => !del_grupo.has(x)))
                    }
                  >
                    {grupo}
                  </Casilla>
                </legend>
                {lista.map((a) => {
                  const on1 = !apagados.includes(a.id);
                  return (
                    <Casilla
                      key={a.id}
                      marcada={on1}
                      titulo={a.explicacion}
                      cambiar={() => guardar(on1 ? [...apagados, a.id] : apagados.filter((x) => x !== a.id))}
                    >
                      <span className={`punto riesgo-${a.riesgo}`} role="img" aria-label={t(RIESGO[a.riesgo] ?? "Revisa antes")} />
                      {a.titulo}
                    </Casilla>
                  );
                })}
              </fieldset>
            );
          })}
        </div>
      )}
    </div>
  );
}
