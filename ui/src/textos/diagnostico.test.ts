// The slowness report's texts, as the engine writes them in its golden
// reports, reach the six dictionary languages through pick_text.
import { afterEach, describe, expect, it } from "vitest";
import { lookup_by_sentence, pick_text, set_interface_language } from "./idioma";

type Nodo = unknown;
const informes = import.meta.glob<Nodo>("../../../tests/fixtures/diagnostico/*.json", { eager: true, import: "default" });

// Every sentence text of the report (values with figures are left out).
const CAMPOS = ["titulo", "explicacion", "veredicto", "causa_probable", "nota_procesos", "texto", "tipo_texto", "consejo"];

function pares(n: Nodo, salida: [string, string][] = []): [string, string][] {
  if (Array.isArray(n)) n.forEach((x) => pares(x, salida));
  else if (n && typeof n === "object") {
    const o = n as Record<string, Nodo>;
    for (const [k, v] of Object.entries(o)) {
      if (CAMPOS.includes(k) && typeof v === "string" && typeof o[k + "_en"] === "string" && v !== "")
        salida.push([v, o[k + "_en"] as string]);
      else pares(v, salida);
    }
  }
  return salida;
}

afterEach(() => set_interface_language("es"));

describe("slowness report texts", () => {
  const todos = Object.values(informes).flatMap((i) => pares(i));
  // Sentences that carry another text the engine builds (program names,
  // joined reasons) are not whole dictionary entries.
  const compuestos = [/^La prueba no fue justa/, /^Otra carga sobre el disco/, /^Una falla del disco/, /^Trabajaban /,
    /^Cierra /, /^Haz una copia/, /^Actualiza el firmware/, /^Libera al menos/, /^En Panel de control/,
    /^Apaga la PC/, /^Si después de actualizar/, /^Pasa el plan de energía/, /^Está funcionando con batería/,
    /^Llegó a su temperatura/, /^Conectado a la velocidad máxima que admite: /, /^El enlace funciona por debajo/,
    /^Windows lo reinició/];
  const fijos = todos.filter(([es]) => !compuestos.some((r) => r.test(es)));

  it.each(["pt", "fr", "de", "it", "ja", "zh"])("every fixed text is translated in %s", (codigo) => {
    expect(fijos.length).toBeGreaterThan(60);
    set_interface_language(codigo);
    const sin = fijos.filter(([es]) => lookup_by_sentence(es) === undefined);
    expect(sin.map(([es]) => es)).toEqual([]);
  });

  it.each([
    ["pt", "Tu disco rinde bien: lee al 96 % de lo típico para su clase.", "Sua unidade rende bem: lê a 96 % do típico para a sua classe."],
    ["de", "Windows tuvo que reiniciar este disco 12 veces en 30 días porque dejó de responder (stornvme 129). Mientras está trabado, todo lo que lee o escribe espera: baja la velocidad y la PC puede congelarse unos segundos.",
      "Windows musste dieses Laufwerk in 30 Tagen 12-mal zurücksetzen, weil es nicht mehr reagierte (stornvme 129). Solange es hängt, wartet jeder Lese- und Schreibvorgang: Die Geschwindigkeit sinkt, und der PC kann einige Sekunden einfrieren."],
    ["ja", "El antivirus revisa los archivos nuevos, incluido el de la prueba. Normalmente cuesta poco y no hace falta apagarlo.",
      "ウイルス対策ソフトは、テスト用のファイルを含む新しいファイルを検査します。通常は負荷が小さく、無効にする必要はありません。"],
  ])("%s: %s", (codigo, es, esperado) => {
    set_interface_language(codigo);
    expect(pick_text(es, "English")).toBe(esperado);
  });
});
