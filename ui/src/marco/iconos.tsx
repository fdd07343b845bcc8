// Inline vector icons of the rail and the buttons.
const trazos: Record<string, string> = {
  analizar: "M11 4a7 7 0 1 0 4.9 12l4.6 4.6 1.4-1.4-4.6-4.6A7 7 0 0 0 11 4zm0 2a5 5 0 1 1 0 10 5 5 0 0 1 0-10z",
  sugerencias: "M12 3a6 6 0 0 0-3.5 10.9V17h7v-3.1A6 6 0 0 0 12 3zM9 19h6v2H9z",
  explorar: "M3 5h7l2 2h9v12H3zM5 9v8h14V9z",
  evolucion: "M3 17l5-6 4 4 8-9 1.4 1.4L12 18l-4-4-3.6 4.3z",
  aplicaciones: "M4 4h7v7H4zm9 0h7v7h-7zM4 13h7v7H4zm9 0h7v7h-7z",
  discos: "M4 6h16v5H4zm0 7h16v5H4zm12-5h2v1h-2zm0 7h2v1h-2z",
  comprar: "M6 6h15l-2 8H8L6 3H3v2h2l3 11h11v-2H9.4L9 12h10.6L22 4H6z",
  archivo: "M3 4h18v4H3zm1 5h16v11H4zm5 2v2h6v-2z",
  historial: "M12 4a8 8 0 1 1-7.4 5H2l3-4 3 4H6.7A6 6 0 1 0 12 6zm-1 3h2v5l4 2-1 1.7-5-2.7z",
  ajustes: "M12 8a4 4 0 1 0 0 8 4 4 0 0 0 0-8zm8.9 5.1-1.6-.4a7.6 7.6 0 0 0 0-1.4l1.6-.4-1.5-3.5-1.5.8a7.4 7.4 0 0 0-1-1l.8-1.5L14.2 3l-.4 1.6a7.6 7.6 0 0 0-1.4 0L12 3 8.5 4.5l.8 1.5a7.4 7.4 0 0 0-1 1l-1.5-.8L5.3 9.7l1.6.4a7.6 7.6 0 0 0 0 1.4l-1.6.4 1.5 3.5 1.5-.8a7.4 7.4 0 0 0 1 1l-.8 1.5 3.5 1.5.4-1.6a7.6 7.6 0 0 0 1.4 0l.4 1.6 3.5-1.5-.8-1.5a7.4 7.4 0 0 0 1-1l1.5.8z",
  tema: "M12 3a9 9 0 1 0 9 9 7 7 0 0 1-9-9z",
  info: "M11 10h2v7h-2zm0-3h2v2h-2zm1-5a10 10 0 1 0 0 20 10 10 0 0 0 0-20z",
  apoyo: "M12 21l-1.4-1.3C5.4 15 2 12 2 8.5A4.5 4.5 0 0 1 6.5 4 5 5 0 0 1 12 6.6 5 5 0 0 1 17.5 4 4.5 4.5 0 0 1 22 8.5c0 3.5-3.4 6.5-8.6 11.2z",
  deshacer: "M12.5 8A8.5 8.5 0 0 0 4.6 13.4L2 11v7h7l-2.7-2.7A6.5 6.5 0 0 1 18.7 16l1.9-.6A8.5 8.5 0 0 0 12.5 8z",
  chincheta: "M16 3l5 5-3 1-4 4 1 5-2 2-4-4-5 5-1-1 5-5-4-4 2-2 5 1 4-4z",
};

export function Icono({ nombre, tam = 18 }: { nombre: string; tam?: number }) {
  return (
    <svg width={tam} height={tam} viewBox="0 0 24 24" aria-hidden="true" focusable="false">
      <path d={trazos[nombre] ?? ""} fill="currentColor" />
    </svg>
  );
}
