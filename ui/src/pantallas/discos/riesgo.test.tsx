import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { poner_shell } from "../../cliente/puente";
import { shell_falso } from "../../prueba-shell";
import type { RiskFolder } from "../../cliente/tipos_riesgo";
import { RiskCard } from "./Riesgo";
import { disk_of_path, drives_not_analysed, risk_rows, type RiskDisk } from "./riesgo";

afterEach(() => poner_shell(null));
const filas_tabla = () => Array.from(document.querySelectorAll<HTMLElement>(".riesgo tbody tr"));
const esperar = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));

const GB = 1e9;
function carpeta(ruta: string, local: number, copia: RiskFolder["copia"] = "ninguna", donde: string | null = null): RiskFolder {
  return { ruta, nombre: ruta.slice(ruta.lastIndexOf("\\") + 1), raiz: ruta.slice(0, 3), bytes: local, local, copia, donde, nuevo: 0 };
}
// Disk 0 holds C: and D: (two partitions of one disk); disk 1 holds E:.
const discos = (estado0 = "bien"): RiskDisk[] => [
  { numero: 0, modelo: "Disco Uno", letras: ["C:", "D:"], estado: estado0 },
  { numero: 1, modelo: "Disco Dos", letras: ["E:", "/boot/efi"], estado: "bien" },
];

async function pintar(respuesta: unknown, ds: RiskDisk[] = discos(), abrir = vi.fn()) {
  shell_falso({ riesgo_perdida: respuesta });
  const r = render(<RiskCard discos={ds} abrir={abrir} />);
  await esperar();
  return { ...r, abrir };
}

describe("risk card rules", () => {
  it("finds a path's disk by the longest letter, first disk on a tie", () => {
    const ds: RiskDisk[] = [
      { numero: 0, modelo: "a", letras: ["C:\\"], estado: "" },
      { numero: 1, modelo: "b", letras: ["c:\\montada\\"], estado: "" },
      { numero: 2, modelo: "c", letras: ["C:"], estado: "" },
    ];
    expect(disk_of_path("C:\\Montada\\x", ds)?.numero).toBe(1);
    expect(disk_of_path("C:\\Montadas", ds)?.numero).toBe(0);
    expect(disk_of_path("c:", ds)?.numero).toBe(0);
    expect(disk_of_path("Z:\\x", ds)).toBeUndefined();
  });

  it("a copy counts in the cloud or on another physical disk, or where a disk is unknown", () => {
    const filas = risk_rows(
      [
        carpeta("C:\\A", 1, "otro_disco", "D:\\A"),
        carpeta("C:\\B", 1, "otro_disco", "E:\\B"),
        carpeta("C:\\C", 1, "otro_disco", "Z:\\C"),
        carpeta("C:\\D", 1, "nube", null),
        carpeta("C:\\E", 1),
      ],
      discos("atencion"),
    );
    expect(filas.map((f) => [f.cuenta, f.nivel])).toEqual([
      [false, "alto"],
      [true, "bajo"],
      [true, "bajo"],
      [true, "bajo"],
      [false, "alto"],
    ]);
    expect(risk_rows([carpeta("Y:\\A", 1)], discos("falla"))[0].nivel).toBe("medio");
  });

  it("lists the letters no analysed root stands for, /boot ones left out", () => {
    expect(drives_not_analysed(discos(), ["C:\\", "e:"])).toEqual(["D:"]);
  });
});

describe("risk card", () => {
  it("shows the same physical disk as no copy: medio, alto when the disk needs attention", async () => {
    const informe = { carpetas: [carpeta("C:\\Fotos", 41 * GB, "otro_disco", "D:\\Fotos"), carpeta("E:\\Proyectos", 2 * GB, "nube", "Google Drive")], analizados: ["C:\\", "D:\\", "E:\\"] };
    const { unmount } = await pintar(informe);
    const filas = filas_tabla();
    expect(within(filas[0]).getByText("Sólo en el mismo disco físico")).toBeTruthy();
    expect(within(filas[0]).getByText("Medio")).toBeTruthy();
    expect(within(filas[1]).getByText("En Google Drive")).toBeTruthy();
    expect(within(filas[1]).getByText("Bajo")).toBeTruthy();
    expect(screen.queryByText(/No se analizaron/)).toBeNull();
    unmount();
    await pintar(informe, discos("atencion"));
    const fila = filas_tabla()[0];
    expect(within(fila).getByText("Alto")).toBeTruthy();
    expect(within(fila).getByText("Atención")).toBeTruthy();
    expect(fila.getAttribute("title")).toBe("C:\\Fotos");
  });

  it("shows twelve rows, then all of them and back", async () => {
    const carpetas = Array.from({ length: 13 }, (_, i) => carpeta(`E:\\C${i}`, (i + 1) * GB));
    await pintar({ carpetas, analizados: ["E:\\"] });
    expect(filas_tabla()).toHaveLength(12);
    fireEvent.click(screen.getByText("Ver las 13"));
    expect(filas_tabla()).toHaveLength(13);
    fireEvent.click(screen.getByText("Ver menos"));
    expect(filas_tabla()).toHaveLength(12);
    // The drives left out are named.
    expect(screen.getByText(/No se analizaron C:, D:/)).toBeTruthy();
  });

  it("opens a row's disk by click and by Enter; a row without a disk is no button", async () => {
    const { abrir } = await pintar({ carpetas: [carpeta("E:\\A", 3 * GB), carpeta("Q:\\B", 2 * GB)], analizados: ["E:\\", "Q:\\"] });
    const [a, b] = filas_tabla();
    fireEvent.click(a);
    fireEvent.keyDown(a, { key: "Enter" });
    expect(abrir.mock.calls).toEqual([[1], [1]]);
    expect(b.getAttribute("role")).toBeNull();
    expect(within(b).getByText("Q:\\")).toBeTruthy();
    expect(within(b).getByText("—")).toBeTruthy();
  });

  it("sums the figures by level and copy", async () => {
    await pintar(
      { carpetas: [carpeta("C:\\A", 5 * 1024 ** 3), carpeta("E:\\B", 2 * 1024 ** 3), carpeta("C:\\C", 1024 ** 3, "nube", null)], analizados: ["C:\\", "D:\\", "E:\\"] },
      discos("falla"),
    );
    const figuras = document.querySelectorAll(".riesgo .figura");
    expect(figuras[0].textContent).toMatch(/5[.,]0 GB/);
    expect(figuras[0].className).toContain("destacada");
    expect(figuras[1].textContent).toMatch(/7[.,]0 GB/);
    expect(figuras[2].textContent).toContain("1 carpeta");
    expect(screen.getByText("En la nube")).toBeTruthy();
  });

  it("shows nothing for an empty report or a failed call", async () => {
    const vacio = await pintar({ carpetas: [], analizados: ["C:\\"] });
    expect(vacio.container.innerHTML).toBe("");
    vacio.unmount();
    const fallo = await pintar(() => {
      throw new Error("No hay un análisis hecho.");
    });
    expect(fallo.container.innerHTML).toBe("");
  });
});
