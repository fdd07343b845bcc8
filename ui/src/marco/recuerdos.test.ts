import { describe, expect, it } from "vitest";
import TEMA_JS from "../../public/tema.js?raw";
import { leer_tema, poner_tema } from "./tema";
import { guardar_recuerdo, leer_recuerdo } from "./recuerdos";
import { set_update_check, update_check_wanted } from "../dialogos/Banner";

// What the first paint draws: tema.js run as the page runs it.
function primera_pintura(): string | null {
  document.documentElement.removeAttribute("data-tema");
  new Function(TEMA_JS)();
  return document.documentElement.getAttribute("data-tema");
}
// The next start of the program: another port, so an empty local storage.
const otro_puerto = () => localStorage.clear();

describe("values kept from one start to the next", () => {
  it("the chosen theme is drawn dark at the next start, by tema.js and by the frame", () => {
    poner_tema("oscuro");
    otro_puerto();
    expect(primera_pintura()).toBe("oscuro");
    expect(leer_tema()).toBe("oscuro");
    poner_tema("claro");
    otro_puerto();
    expect(primera_pintura()).toBe("claro");
  });

  it.each([
    ["JSON oscuro", '"oscuro"', "oscuro"],
    ["without quotes", "oscuro", "claro"],
    ["another value", '"azul"', "claro"],
    ["empty", "", "claro"],
    ["broken escape", "%E0%A4%A", "claro"],
  ])("a kept theme %s gives %s", (_n, crudo, esperado) => {
    document.cookie = `quorvane.tema=${crudo}; Path=/`;
    expect(primera_pintura()).toBe(esperado);
    expect(leer_tema()).toBe(esperado);
  });

  it("with nothing kept the page is light", () => {
    expect(primera_pintura()).toBe("claro");
  });

  it("the update banner's switch and marks survive a new port", () => {
    set_update_check(false);
    guardar_recuerdo("quorvane_version_omitida", "2.0.0");
    otro_puerto();
    expect(update_check_wanted()).toBe(false);
    expect(leer_recuerdo("quorvane_version_omitida")).toBe("2.0.0");
  });

  it("a value with separators comes back as written", () => {
    guardar_recuerdo("quorvane_x", 'a; b=c "d" ñ');
    otro_puerto();
    expect(leer_recuerdo("quorvane_x")).toBe('a; b=c "d" ñ');
  });
});
