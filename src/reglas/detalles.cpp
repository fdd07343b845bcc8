/*
 * Holds the fixed explanations shown for the built-in finding kinds: one table ties an id to a
 * Spanish group heading and a Spanish text, the other ties some of the same ids to an English
 * text. Nothing is computed here; each function builds its table on the first call and hands back
 * a reference to it. The id is the one link between the tables, because their lengths and row
 * orders differ. Sizes, ages, commands and folder names appear only as prose, so changing a
 * threshold elsewhere changes nothing here, and the wording of both languages has to be edited by
 * hand along with it.
 */
#include "reglas/detalles.h"

// Who publishes the video tool the first shrink downloads; a setting of the
// build, quoted in the detail. The dictionaries key the default text.
#ifndef QUORVANE_FFMPEG_ORIGEN
#define QUORVANE_FFMPEG_ORIGEN "descargas.quorvane.app"
#endif

namespace reglas {

// The 19 rows fall under five headings: Archivos has nine, Windows six, IA two, and Nube and
// "Navegadores y aplicaciones" one each. The heading is repeated as a literal in each row instead
// of coming from a shared constant, so a new row has to copy the spelling exactly, accents and
// capitals included; a variant would be a different text to code that compares headings. Rows of
// one heading are not contiguous: comprimir (Archivos) is followed by three Windows rows and then
// by versiones (Archivos) again, so grouping needs a comparison of the heading and not a
// change-of-row test.
const std::vector<FindingKindDetail>& finding_kind_details() {
  // Built once, on the first call; the language makes that initialisation safe when several
  // threads arrive together. Each row is id, heading, text, in the field order of the struct, and
  // since all three are const char* a swapped pair would still compile. In the first row the macro
  // sits between two literals and the compiler joins the three pieces, so QUORVANE_FFMPEG_ORIGEN
  // must expand to a string literal; an unquoted host name or a variable would not build. With the
  // default the text reads "de descargas.quorvane.app, comprobando su huella": the space before
  // and the comma after belong to the neighbouring pieces and not to the macro.
  static const std::vector<FindingKindDetail> tabla = {
      {"videos_achicables", "Archivos",
       "Qué es: videos de 300 MB o más con una tasa de bits alta (más de 6 Mbit/s): el celular, la cámara y los programas de grabación de pantalla guardan mucho más de lo que se llega a ver. Cómo se elige: sólo los que bajarían al menos un 30 % y 150 MB; los que ya están en HEVC, AV1 o VP9 no aparecen. Qué hace la acción: la primera vez baja ffmpeg (unos 80 MB, de " QUORVANE_FFMPEG_ORIGEN
       ", comprobando su huella); recomprime cada video a HEVC con la placa de video (NVIDIA, Intel o AMD) o, si no hay, a AV1; guarda el nuevo al lado con \"(Quorvane)\" en el nombre y la misma fecha; comprueba que dure lo mismo y pese menos, y recién ahí manda el original a la papelera. Puede tardar varios minutos por video; la PC se puede seguir usando. Riesgo real: bajo; mira el video nuevo antes de vaciar la papelera. \"Deshacer\" en el Historial devuelve el original y borra el nuevo."},
      {"carpetas_frias", "Archivos",
       "Qué es: carpetas de 1 GB o más, dentro de tus carpetas personales (Documentos, Imágenes, Videos…) o de discos que no son el del sistema, en las que el archivo más nuevo tiene más de 2 años. Se dejan afuera las del sistema, de programas y de juegos, las de la nube (OneDrive, Dropbox…), las ocultas y las que están dentro de otra sugerencia. Qué hace \"Archivar\": copia la carpeta entera al disco que elijas, en \"Quorvane - Archivo\", verifica cada archivo y solo entonces la borra de aquí. Anota en un catálogo los nombres de sus archivos, para buscarlos aunque ese disco no esté conectado. En el lugar de antes queda un archivo de texto que dice dónde está o, si lo eliges, un acceso que la abre (sólo con ese disco conectado). Riesgo real: bajo; si un programa usa esa carpeta, elige el acceso. Se devuelve desde \"Archivo\" o con \"Deshacer\" en el Historial."},
      {"medios_repetidos", "Archivos",
       "Qué es: la misma canción o el mismo video guardado más de una vez, en otro formato o con otra calidad (MP3 y FLAC, 1080p y 720p, el original y una copia comprimida). Cómo se compara: la música, por artista, título y duración de sus etiquetas; los videos, por el nombre sin la calidad y la duración (con 2 segundos de margen). Sin duración no se agrupa nada. Qué se sugiere: conservar el que más pesa, que casi siempre es el de mejor calidad. Riesgo real: bajo, pero no se compara el contenido: mira la lista antes; van a la papelera y se pueden recuperar."},
      {"restos_programas", "Navegadores y aplicaciones",
       "Qué es: cuando se desinstala un programa, muchas veces deja su carpeta de datos en AppData o ProgramData (configuración, cachés, registros, descargas internas). Cómo se decide: Quorvane sólo propone carpetas de 50 MB o más, sin ningún cambio hace más de 6 meses, sin programas adentro y cuyo nombre no se parece al de ningún programa instalado, a su editor ni a su carpeta. Riesgo real: si el programa se vuelve a instalar, arranca con la configuración de cero. Revisa la lista; van a la papelera y se pueden recuperar desde el Historial."},
      {"fotos_parecidas", "Archivos",
       "Qué es: fotos que se ven casi iguales: ráfagas de la cámara, capturas de pantalla repetidas o la misma foto exportada en otro tamaño. Cómo se compara: Quorvane reduce cada foto a una huella de 64 puntos y junta las que se parecen; por eso puede juntar escenas muy parecidas que tú quieras conservar. Qué se sugiere: dejar la de mejor resolución de cada grupo. Riesgo real: revisa con la vista previa; nada se borra sin tu confirmación y va a la papelera."},
      {"comprimir", "Archivos",
       "Qué es: la compresión de archivos que trae Windows (NTFS), la misma que se activa con clic derecho > Propiedades > Avanzados. Qué cambia: el archivo queda igual y se abre igual; Windows lo descomprime al leerlo, por eso se elige sólo lo que casi no se usa. Cuánto libera: depende del archivo; copias de bases de datos y textos suelen descargar a la mitad o menos, y lo ya comprimido (fotos, videos, zip) no se propone. Riesgo real: ninguno; se puede deshacer desde \"Historial\"."},
      {"hibernacion", "Windows",
       "Qué es: hiberfil.sys guarda el contenido de la memoria cuando la PC hiberna, y también lo usa el \"Inicio rápido\". Si lo apagas: se libera todo su tamaño, la opción \"Hibernar\" desaparece y el arranque en frío puede tardar unos segundos más. Qué hace la acción: corre \"powercfg /hibernate off\", el comando oficial de Windows (pide permiso de administrador). Riesgo real: ninguno para tus archivos; se vuelve a activar desde \"Historial\" con \"Deshacer\". En una notebook que hibernas seguido, mejor dejarlo."},
      {"componentes", "Windows",
       "Qué es: la carpeta WinSxS guarda las piezas de Windows y versiones anteriores que quedan después de actualizar. Qué hace la acción: corre la limpieza oficial de Windows (\"DISM /StartComponentCleanup\"), que sólo borra lo que ya fue reemplazado. Si la ejecutas: después ya no se pueden desinstalar las actualizaciones viejas. Riesgo real: muy bajo; es la misma limpieza que Windows hace solo cada tanto. Pide permiso de administrador y puede tardar varios minutos."},
      {"restauracion", "Windows",
       "Qué es: el disco informa más espacio ocupado del que se puede recorrer. La diferencia suele ser de puntos de restauración (copias del sistema para volver atrás), archivos protegidos de Windows, el almacenamiento reservado para actualizaciones y la papelera. Qué hacer: en \"Protección del sistema\" > \"Configurar\" puedes descargar el espacio máximo de restauración o borrar los puntos viejos. Riesgo real: si borras los puntos, ya no puedes volver a ese estado del sistema; tus archivos no se tocan."},
      {"versiones", "Archivos",
       "Qué es: archivos con la misma base de nombre y distintas fechas en una misma carpeta (por ejemplo \"ventas_2026-07-24.xlsx\" y \"ventas_2026-07-29.xlsx\"). Pueden ser respaldos hechos a mano o documentos distintos de cada fecha (un extracto o un informe por período). Quorvane sólo junta los que pesan parecido y deja afuera fotos, videos, audios y archivos de cámara o WhatsApp. Qué se sugiere: conservar las 2 más nuevas de cada grupo. Riesgo real: si son documentos distintos, se perdería el de esa fecha; abre uno viejo antes de sacarlos."},
      {"repetidos", "Archivos",
       "Qué es: archivos de más de 20 MB guardados más de una vez con exactamente el mismo contenido, aunque tengan otro nombre. Cómo se comparan: primero por tamaño, después por muestras del principio, el medio y el final, y por último el contenido entero (BLAKE3). Lo que está sólo en la nube nunca se abre, así que nunca se descarga. Se conserva la copia más nueva. Riesgo real: bajo, pero a veces una copia es un respaldo a propósito."},
      {"viejos_sistema", "Archivos",
       "Qué es: archivos de más de 500 MB que no cambian hace más de un año y están en el disco de Windows. Por qué importa: Windows necesita espacio libre en ese disco para actualizarse, para la memoria virtual y para trabajar rápido. Qué se sugiere: moverlos a otro disco, no borrarlos. Riesgo real: ninguno si los mueves; mira qué es cada uno antes de decidir."},
      {"nube_libera", "Nube",
       "Qué es: archivos de una nube con \"archivos a petición\" (OneDrive, Dropbox, iCloud, Box y otras) que están descargados en este equipo pero no cambian hace más de 6 meses. Qué hace la acción: lo mismo que el clic derecho > \"Liberar espacio\": el archivo queda en la nube y en la carpeta aparece con una nubecita; al abrirlo, se descarga solo. Riesgo real: ninguno, salvo que necesites abrirlo sin internet."},
      {"vacias", "Archivos",
       "Qué es: carpetas sin ningún archivo ni subcarpeta. Por qué existen: quedan después de desinstalar programas, mover archivos o descomprimir cosas. Si las borras: no se pierde nada, porque no tienen contenido. Riesgo real: muy bajo; algunos programas esperan encontrar su carpeta y la vuelven a crear solos. Por eso se dejan afuera las de AppData y las carpetas ocultas."},
      {"modelos_ia", "IA",
       "Qué es: modelos de inteligencia artificial que bajaste para usar en la PC (archivos .gguf, .safetensors y otros). Cada uno pesa entre 1 y 50 GB. Cómo se busca: en las carpetas de LM Studio, la caché de Hugging Face, GPT4All, Jan y, entre los archivos grandes del análisis, los modelos sueltos de ComfyUI o Stable Diffusion. \"Igual a\" quiere decir que el mismo archivo está en otro programa (se comparan el tamaño exacto y pedazos del principio, el medio y el final). Riesgo real: ninguno si no lo usas; si lo necesitas, se vuelve a bajar. Van a la papelera y se pueden recuperar desde el Historial."},
      {"modelos_ollama", "IA",
       "Qué es: los modelos que bajaste con Ollama. Ollama guarda cada modelo partido en archivos que pueden compartir con otros modelos, por eso lo que se libera es sólo lo que ese modelo no comparte. Cómo se borra: con el comando oficial \"ollama rm\", y Ollama tiene que estar abierto. Riesgo real: ninguno si no lo usas; se vuelve a bajar con \"ollama pull\". No se puede deshacer desde el Historial."},
      {"instalador_huerfano", "Windows",
       "Qué es: la carpeta C:\\Windows\\Installer guarda una copia de cada .msi y de cada parche .msp instalado, para poder reparar o desinstalar ese programa. Cuando un programa se desinstala o un parche se reemplaza, a veces la copia queda (huérfana). Cómo se elige: sólo los archivos que no figuran en ningún producto ni parche anotado en Windows y que no cambiaron en los últimos 30 días. Qué hace la acción: los mueve a la carpeta \"Quorvane - Instalador de Windows\" del disco con más espacio libre (Windows pide permiso de administrador una vez). Riesgo real: bajo; si algún programa los pidiera al repararse, \"Deshacer\" en el Historial los devuelve."},
      {"drivers_viejos", "Windows",
       "Qué es: paquetes de controladores que Windows guarda en C:\\Windows\\System32\\DriverStore. Cuando un controlador se actualiza, el paquete viejo queda guardado por si hace falta volver atrás. Cómo se elige: de cada controlador queda siempre la versión más nueva, y no se ofrece ninguna que figure en uso por un dispositivo, esté conectado o no. Cómo se borra: con pnputil, la herramienta oficial de Windows, sin forzar: si un dispositivo lo usa, Windows se niega. Riesgo real: bajo; si alguna vez quisieras volver a una versión vieja, tendrías que bajarla de la web del fabricante. No se puede deshacer desde el Historial."},
      {"papelera", "Windows",
       "Qué es: lo que mandaste a la papelera, de todos los discos. Ocupa lugar hasta que la vacías. Si la vacías: ya no se puede recuperar desde Windows ni desde \"Deshacer\". Riesgo real: revisa que no haya nada que quieras recuperar."},
  };
  // Returning a reference avoids copying the rows, and it stays valid until static objects are
  // destroyed at program exit. The const keeps callers from adding rows, which could move the
  // storage under someone else who holds a reference to a row. The id, heading and text pointers
  // refer to string literals, so they outlive even the table and must never be freed. Two ids
  // should be compared by content, for example through std::string_view: comparing the const char*
  // values compares addresses, and equal literals in different tables need not share one.
  return tabla;
}

// Twelve of the 19 kinds have a row here. The seven without one are videos_achicables,
// medios_repetidos, restos_programas, modelos_ia, modelos_ollama, instalador_huerfano and
// drivers_viejos, so a failed search is a normal outcome that a caller has to handle, by keeping
// the Spanish text. Matching has to go by id: vacias is at index 13 in the Spanish table and index
// 5 here, and papelera is last there but seventh here, so pairing by position would put the wrong
// explanation under a finding. A row carries no heading, which comes from the Spanish table alone.
const std::vector<FindingKindDetailEn>& finding_kind_details_en() {
  // Each id must match its Spanish row letter for letter; a misspelt one compiles and simply never
  // matches. The text is a single paragraph with no line breaks, whose parts are set off by
  // labels: each row opens with "What it is:" and has a "Real risk:" part, mirroring "Qué es:" and
  // "Riesgo real:". Keep that pattern in new rows so the two languages read alike. The name
  // "Quorvane - Archivo" stays in Spanish inside the carpetas_frias row, because it names the same
  // folder on disk that the Spanish row names. Quotes inside a text need a backslash.
  static const std::vector<FindingKindDetailEn> tabla =
      {
          {"versiones",
           "What it is: files with the same base name and different dates in one folder (for example \"sales_2026-07-24.xlsx\" and \"sales_2026-07-29.xlsx\"). They may be backups made by hand or different documents for each date (a statement or a report per period). Quorvane only groups files of similar size and leaves out photos, videos, audio and camera or WhatsApp files. What's suggested: keep the 2 newest of each group. Real risk: if they're different documents, that date's one would be lost; open an old one before removing them."},
          {"repetidos",
           "What it is: files over 20 MB saved more than once with exactly the same content, even under different names. How they're compared: first by size, then by samples of the beginning, middle and end, and finally the whole content (BLAKE3). Files that are only in the cloud are never opened, so they're never downloaded. The newest copy is kept. Real risk: low, but sometimes a copy is a deliberate backup."},
          {"fotos_parecidas",
           "What it is: photos that look almost identical: camera bursts, repeated screenshots or the same photo exported at another size. How they're compared: Quorvane shrinks each photo to a 64-point fingerprint and groups the ones that look alike, so it can group very similar scenes you may want to keep. What's suggested: keep the highest-resolution one of each group. Real risk: check with the preview; nothing is deleted without your confirmation and it goes to the Recycle Bin."},
          {"viejos_sistema",
           "What it is: files over 500 MB that haven't changed in over a year and sit on the Windows disk. Why it matters: Windows needs free space on that disk to update, for virtual memory and to run fast. What's suggested: move them to another disk, not delete them. Real risk: none if you move them; check what each one is before deciding."},
          {"nube_libera",
           "What it is: OneDrive files downloaded to this PC that haven't changed in over 6 months. What the action does: the same as right-click > \"Free up space\" in OneDrive: the file stays in the cloud and shows a cloud icon in the folder; when you open it, it downloads automatically. Real risk: none, unless you need to open it without internet."},
          {"vacias",
           "What it is: folders with no files or subfolders. Why they exist: they remain after uninstalling programs, moving files or extracting archives. If you delete them: nothing is lost, because they have no content. Real risk: very low; some programs expect their folder and recreate it. That's why AppData and hidden folders are excluded."},
          {"papelera",
           "What it is: what you sent to the Recycle Bin, on all disks. It takes space until you empty it. If you empty it: it can no longer be recovered from Windows or with \"Undo\". Real risk: check there's nothing you want to recover."},
          {"comprimir",
           "What it is: Windows' built-in file compression (NTFS), the same one you enable with right-click > Properties > Advanced. What changes: the file stays the same and opens the same; Windows decompresses it when reading, which is why only rarely used files are chosen. How much it frees: depends on the file; database backups and text often shrink to half or less, and already-compressed formats (photos, videos, zip) aren't suggested. Real risk: none; it can be undone from \"History\"."},
          {"hibernacion",
           "What it is: hiberfil.sys stores the contents of memory when the PC hibernates, and Fast Startup uses it too. If you turn it off: all its size is freed, the \"Hibernate\" option disappears and a cold boot may take a few seconds longer. What the action does: runs \"powercfg /hibernate off\", Windows' official command (it asks for administrator permission). Real risk: none for your files; turn it back on from \"History\" with \"Undo\". On a laptop you hibernate often, better keep it."},
          {"componentes",
           "What it is: the WinSxS folder keeps Windows components and previous versions left after updating. What the action does: runs Windows' official cleanup (\"DISM /StartComponentCleanup\"), which only removes what was already replaced. If you run it: old updates can no longer be uninstalled. Real risk: very low; it's the same cleanup Windows runs on its own from time to time. It asks for administrator permission and can take several minutes."},
          {"restauracion",
           "What it is: the disk reports more used space than can be browsed. The difference is usually restore points (system copies to go back), protected Windows files, reserved storage for updates and the Recycle Bin. What to do: in \"System Protection\" > \"Configure\" you can lower the maximum restore space or delete old restore points. Real risk: if you delete restore points you can't go back to that system state; your files aren't touched."},
          {"carpetas_frias",
           "What it is: folders of 1 GB or more, inside your personal folders (Documents, Pictures, Videos…) or on drives that aren't the system one, whose newest file is more than 2 years old. Left out: system, program and game folders, cloud folders (OneDrive, Dropbox…), hidden ones and the ones inside another suggestion. What \"Archive\" does: copies the whole folder to the drive you choose, into \"Quorvane - Archivo\", checks every file and only then removes it from here. It records the names of its files in a catalog, so you can search them even when that drive isn't connected. In the old place it leaves a text file saying where it is or, if you choose, a shortcut that opens it (only with that drive connected). Real risk: low; if a program uses that folder, choose the shortcut. It's put back from \"Archive\" or with \"Undo\" in History."},
      };
  // The same lifetime rules hold as for the Spanish table, and the two are independent: asking for
  // one does not build the other. There is no index, so finding an id means walking the rows, at
  // most twelve comparisons. For hibernacion that walk stops at the ninth row; for modelos_ia it
  // runs to the end and finds nothing. The accented letters and the "…" character sit in ordinary
  // narrow literals, so the bytes a caller receives depend on the compiler's execution character
  // set, and any change to that build setting alters the texts.
  return tabla;
}

}  // namespace reglas
