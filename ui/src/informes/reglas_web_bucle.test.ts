// The updater against a real HTTP server on the loopback interface. The rule
// files are signed with a key made here; the stand-in backend checks each
// pair with that key, as instalar_reglas_web does with the program's own.
import { afterAll, beforeAll, expect, it } from "vitest";
import { createServer, type Server } from "node:http";
import { generateKeyPairSync, sign, verify, type KeyObject } from "node:crypto";
import type { AddressInfo } from "node:net";
import { shell_falso } from "../prueba-shell";
import { poner_shell } from "../cliente/puente";
import { update_web_rule_files } from "./reglas_web";

const utf8 = (texto: string) => new TextEncoder().encode(texto);
const base64 = (b: Uint8Array) => btoa(String.fromCharCode(...b));
let servidor: Server;
let base = "";
let publica: KeyObject;
const pedidas: string[] = [];

beforeAll(async () => {
  const par = generateKeyPairSync("ed25519");
  publica = par.publicKey;
  const firmar = (texto: string) => base64(sign(null, utf8(texto), par.privateKey));
  const reglas = '{"version": 9, "carpetas": [{"id": "caché_ñ", "titulo": "Cachés\\r\\n"}]}\r\n';
  const carpetas = '{"version": 9, "carpetas": []}\n';
  const otra = '{"version": 9, "carpetas": [{"nombre": "otra"}]}\n';
  const archivos: Record<string, string> = {
    "/reglas/reglas.json": reglas,
    "/reglas/reglas.json.sig": firmar(reglas) + "\r\n",
    // signed over other bytes: not a signature of this document
    "/reglas/carpetas.json": carpetas,
    "/reglas/carpetas.json.sig": firmar(otra),
  };
  servidor = createServer((req, res) => {
    pedidas.push(req.url ?? "");
    const cuerpo = archivos[req.url ?? ""];
    if (cuerpo === undefined) return void res.writeHead(404).end();
    res.writeHead(200, { "Content-Type": "application/json; charset=utf-8" }).end(cuerpo);
  });
  await new Promise<void>((listo) => servidor.listen(0, "127.0.0.1", listo));
  base = `http://127.0.0.1:${(servidor.address() as AddressInfo).port}/reglas/`;
});

afterAll(async () => {
  poner_shell(null);
  await new Promise((r) => servidor.close(r));
});

it("only the correctly signed pair is installed", async () => {
  const guardados = new Map<string, { contenido: string; firma: string }>();
  const s = shell_falso({
    instalar_reglas_web: ({ tipo, contenido, firma }: { tipo: string; contenido: string; firma: string }) => {
      if (!verify(null, utf8(contenido), publica, Uint8Array.from(atob(firma), (c) => c.charCodeAt(0)))) throw new Error("firma inválida");
      guardados.set(tipo, { contenido, firma });
      return "instalada";
    },
  });
  localStorage.clear();
  await update_web_rule_files(() => false, { base });
  expect(pedidas.sort()).toEqual(["/reglas/carpetas.json", "/reglas/carpetas.json.sig", "/reglas/reglas.json", "/reglas/reglas.json.sig"]);
  expect(s.nombres().filter((n) => n === "instalar_reglas_web")).toHaveLength(2);
  expect([...guardados.keys()]).toEqual(["reglas"]);
  expect(guardados.get("reglas")!.firma).not.toMatch(/\s/);
  expect(localStorage.getItem("quorvane_reglas_web_revisadas")).not.toBeNull();
});
