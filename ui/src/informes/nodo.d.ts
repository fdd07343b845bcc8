// The few Node modules the report tests use (the page itself never imports
// them; the project has no Node type package).
declare module "node:crypto" {
  export interface KeyObject {
    readonly type: string;
  }
  export function createHash(algoritmo: string): { update(datos: string): { digest(forma: "base64"): string } };
  export function generateKeyPairSync(tipo: "ed25519"): { publicKey: KeyObject; privateKey: KeyObject };
  export function sign(algoritmo: null, datos: Uint8Array, clave: KeyObject): Uint8Array;
  export function verify(algoritmo: null, datos: Uint8Array, clave: KeyObject, firma: Uint8Array): boolean;
}
declare module "node:net" {
  export interface AddressInfo {
    port: number;
  }
}
declare module "node:http" {
  export interface Server {
    listen(puerto: number, maquina: string, listo: () => void): Server;
    close(listo: (e?: Error) => void): void;
    address(): unknown;
  }
  interface Respuesta {
    writeHead(estado: number, cabeceras?: Record<string, string>): Respuesta;
    end(cuerpo?: string): void;
  }
  export function createServer(f: (pedido: { url?: string }, respuesta: Respuesta) => void): Server;
}
