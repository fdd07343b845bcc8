// Settings saves: the new record is current at once, saves reach the
// backend one at a time in the order of the changes, and an answer (or a
// failure) is applied only while no newer change was made.
import type { Ajustes } from "../cliente/tipos";

export class ColaAjustes {
  private cola: Promise<unknown> = Promise.resolve();
  private actual: Ajustes | null;
  constructor(
    inicial: Ajustes | null,
    private readonly guardar: (a: Ajustes) => Promise<Ajustes>,
    private readonly poner: (a: Ajustes) => void,
  ) {
    this.actual = inicial;
  }

  // The held record changed by other means (start, an analysis).
  tomar(a: Ajustes | null): void {
    this.actual = a;
  }
  get ahora(): Ajustes | null {
    return this.actual;
  }

  cambiar(parte: Partial<Ajustes>): Promise<Ajustes> {
    const antes = this.actual;
    if (!antes) return Promise.reject(new Error("sin ajustes"));
    const nuevos: Ajustes = { ...antes, ...parte };
    this.actual = nuevos;
    this.poner(nuevos);
    const hecho = this.cola.then(() => this.guardar(nuevos));
    this.cola = hecho.catch(() => undefined);
    return hecho.then(
      (respuesta) => {
        if (this.actual === nuevos) {
          this.actual = respuesta;
          this.poner(respuesta);
        }
        return respuesta;
      },
      (e) => {
        if (this.actual === nuevos) {
          this.actual = antes;
          this.poner(antes);
        }
        throw e;
      },
    );
  }
}
