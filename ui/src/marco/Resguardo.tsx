import { Component, type ReactNode } from "react";
import { t } from "../textos/idioma";
import { olvidar_fallos } from "./diferidas";

interface Estado {
  error: Error | null;
  vuelta: number;
  clave?: string;
}

// Catches a failure while drawing; nothing on the disks changed. A new
// `clave` (the screen shown) clears a caught failure.
export class Resguardo extends Component<{ children: ReactNode; clave?: string }, Estado> {
  state: Estado = { error: null, vuelta: 0, clave: this.props.clave };
  static getDerivedStateFromError(error: Error) {
    return { error };
  }
  static getDerivedStateFromProps(p: { clave?: string }, s: Estado): Partial<Estado> | null {
    if (p.clave === s.clave) return null;
    if (!s.error) return { clave: p.clave };
    // Idempotent, so a second call in a strict-mode render is harmless.
    olvidar_fallos();
    return { clave: p.clave, error: null, vuelta: s.vuelta + 1 };
  }
  componentDidCatch(error: Error) {
    console.error("Quorvane:", error);
  }
  render() {
    if (!this.state.error) return <Fragmento key={this.state.vuelta}>{this.props.children}</Fragmento>;
    return (
      <div className="resguardo" role="alert">
        <h1>{t("Algo falló al mostrar esta pantalla")}</h1>
        <p>{t("No se cambió nada en tus discos. Puedes volver a intentar; si se repite, cuéntanos qué estabas haciendo.")}</p>
        <pre>
          <code>{String(this.state.error?.message ?? this.state.error)}</code>
        </pre>
        <button
          type="button"
          className="boton prim"
          onClick={() => {
            olvidar_fallos();
            this.setState((s) => ({ error: null, vuelta: s.vuelta + 1 }));
          }}
        >
          {t("Volver a intentar")}
        </button>
      </div>
    );
  }
}

function Fragmento({ children }: { children: ReactNode }) {
  return <>{children}</>;
}
