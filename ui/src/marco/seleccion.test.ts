import { describe, expect, it } from "vitest";
import type { Ajustes, Inicio } from "../cliente/tipos";
import { AJUSTES_PRUEBA } from "../cliente/prueba";
import { seleccion_por_defecto } from "./App";
import { disco_prueba } from "../prueba-discos";

const INICIO: Inicio = {
  discos: [disco_prueba("C:", { es_sistema: true }), disco_prueba("G:", { clase: "nube" }), disco_prueba("D:")],
  nubes: [
    { tipo: "otra", ruta: "G:\\", nombre: "Google Drive" },
    { tipo: "onedrive", ruta: "C:\\Users\\Ana\\OneDrive", nombre: "OneDrive" },
  ],
};
// An older settings file may lack the member altogether.
const con = (seleccion?: string[]): Ajustes => ({ ...AJUSTES_PRUEBA, seleccion }) as Ajustes;

describe("the roots of an analysis started with no explicit choice", () => {
  it.each<[string, string[] | undefined, string[]]>([
    ["no choice: the system drive and the cloud folders, not a Google Drive root twice", undefined, ["C:\\", "C:\\Users\\Ana\\OneDrive"]],
    ["an empty choice is no choice", [], ["C:\\", "C:\\Users\\Ana\\OneDrive"]],
    ["a chosen path in another case or without its backslash is still its place", ["d:", "c:\\users\\ana\\onedrive\\"], ["C:\\Users\\Ana\\OneDrive", "D:\\"]],
    ["the Google Drive drive chosen once, as the drive", ["g:\\"], ["G:\\"]],
    ["places gone from this machine drop out", ["E:\\", "D:\\"], ["D:\\"]],
    ["a choice of only vanished places analyses nothing rather than everything", ["E:\\"], []],
  ])("%s", (_, seleccion, esperado) => {
    expect(seleccion_por_defecto(con(seleccion), INICIO)).toEqual(esperado);
  });
});
