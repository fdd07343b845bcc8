import { Component, type ErrorInfo, type ReactNode } from "react";
import { t } from "../textos/idioma";

interface Estado {
  error: Error | null;
  vuelta: number;
}

// Catches a failure while drawing; nothing on the disks changed.
export class Resguardo extends Component<{ children: ReactNode }, Estado> {
  state: Estado = { error: null, vuelta: 0 };
  static getDerivedStateFromError(error: Error) {
    return { error };
  }
  componentDidCatch(error: Error, _info: ErrorInfo) {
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
        <button type="button" className="boton prim" onClick={() => this.setState((s) => ({ error: null, vuelta: s.vuelta + 1 }))}>
          {t("Volver a intentar")}
        </button>
      </div>
    );
  }
}

function Fragmento({ children }: { children: ReactNode }) {
  return <>{children}</>;
}
