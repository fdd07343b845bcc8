// The texts of the result toast and of the undo toast.
import { translate_and_fill } from "../textos/idioma";
import { count_with_word, format_integer, format_size_text, plural_text } from "../textos/formatos";
import { is_absolute_path } from "../textos/rutas";
import { texto_error } from "../cliente/puente";
import type { Accion, Deshecho } from "../cliente/tipos";

export interface Aviso {
  texto: string;
  deshacer?: number;
}

const TEXTO_TIPO: Record<string, string> = {
  nube: "Listo: {tam} quedaron sólo en la nube.",
  vaciar: "Listo: {tam} se borraron para siempre.",
  borrar: "Listo: {tam} se borraron para siempre (no pasaron por la papelera).",
  mover: "Listo: {tam} se movieron al otro disco.",
  comprimir: "Listo: Windows comprimió los archivos y se ganaron {tam}.",
  sistema: "Listo: Windows liberó {tam}.",
  enlace: "Listo: los repetidos siguen en su lugar y ahora ocupan una sola vez; se liberaron {tam}.",
  ollama: 'Listo: Ollama borró los modelos y se liberaron {tam}. Si los necesitas, se vuelven a bajar con "ollama pull".',
  drivers: "Listo: Windows borró los controladores viejos y se liberaron {tam}.",
  instalador: 'Listo: {tam} del Instalador de Windows se movieron a otro disco. "Deshacer" los devuelve.',
  comando_linux: "Listo: el comando terminó bien y se liberaron {tam}.",
  comando_contenedor: "Listo: el comando terminó bien y se liberaron {tam}.",
  comprimir_video:
    'Listo: los videos nuevos están al lado de los originales y se ganan {tam} al vaciar la papelera. Míralos antes; "Deshacer" devuelve los originales.',
  archivar: 'Listo: {tam} se archivaron en el otro disco. Están en la pantalla "Archivadas" y "Deshacer" los devuelve.',
};
const DETENIDO = "Lo detuviste: el resto quedó como estaba.";

export function texto_resultado(
  entrada: Accion | null | undefined,
  fallidos: readonly string[],
  detenido: boolean,
  lote?: { elementos: number; bytes: number },
  aviso?: string | null,
): Aviso | null {
  const y_detenido = (t: string) => (detenido ? `${t} ${translate_and_fill(DETENIDO)}` : t);
  const con_aviso = (a: Aviso | null): Aviso | null => (a && aviso ? { ...a, texto: `${a.texto} ${aviso}` } : a);
  if (lote) {
    const t = plural_text(
      lote.elementos,
      "Listo: se liberaron {tam} en {n} elemento. Cada sugerencia se puede deshacer desde el Historial.",
      "Listo: se liberaron {tam} en {n} elementos. Cada sugerencia se puede deshacer desde el Historial.",
      { tam: format_size_text(lote.bytes) },
    );
    return { texto: y_detenido(t) };
  }
  if (entrada) {
    const tam = format_size_text(entrada.bytes ?? 0);
    let t =
      entrada.tipo === "vacias"
        ? plural_text(
            entrada.items?.length ?? 0,
            'Listo: se borró {n} carpeta vacía. "Deshacer" la vuelve a crear.',
            'Listo: se borraron {n} carpetas vacías. "Deshacer" las vuelve a crear.',
          )
        : translate_and_fill(TEXTO_TIPO[entrada.tipo] ?? "Listo: {tam} fueron a la papelera.", { tam });
    t = y_detenido(t);
    if (fallidos.length > 0) {
      t += " " + plural_text(
        fallidos.length,
        "{n} elemento no se tocó: estaba en uso, cambió desde el análisis o está sólo en la nube.",
        "{n} elementos no se tocaron: estaban en uso, cambiaron desde el análisis o están sólo en la nube.",
      );
    }
    return con_aviso(entrada.se_puede_deshacer ? { texto: t, deshacer: entrada.id } : { texto: t });
  }
  if (detenido) return { texto: translate_and_fill("Lo detuviste antes de empezar: no se tocó nada.") };
  if (fallidos.length === 1 && !is_absolute_path(fallidos[0])) {
    return { texto: translate_and_fill("No se pudo: {error}", { error: texto_error(fallidos[0]) }) };
  }
  if (fallidos.length > 0) {
    return {
      texto: plural_text(
        fallidos.length,
        "No se pudo: {n} elemento está en uso o ya no existe.",
        "No se pudo: {n} elementos están en uso o ya no existen.",
      ),
    };
  }
  return null;
}

export function texto_deshecho(r: Deshecho): string {
  const t = texto_deshecho_solo(r);
  return r.aviso ? `${t} ${r.aviso}` : t;
}

function texto_deshecho_solo(r: Deshecho): string {
  if (r.fallidos.length > 0) {
    return translate_and_fill("Se recuperaron {recuperados}; {fallidos} en la papelera.", {
      recuperados: format_integer(r.recuperados),
      fallidos: plural_text(r.fallidos.length, "{n} no se encontró", "{n} no se encontraron"),
    });
  }
  return translate_and_fill("Se recuperaron {elementos}. Vuelve a analizar para ver los números al día.", {
    elementos: count_with_word(r.recuperados, translate_and_fill("elemento"), translate_and_fill("elementos")),
  });
}
