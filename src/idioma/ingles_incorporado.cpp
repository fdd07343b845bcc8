// English for the Spanish texts of the findings and of the switchable aspects
// that carry no twin of their own; searched from the first row on.
#include <array>
#include <utility>

#include "idioma/idioma.h"

namespace idioma {
namespace {

using Par = std::pair<std::string_view, std::string_view>;

// The Spanish side is the key and must match the text asked for byte by byte, with its accents,
// capitals, quotes and final point. When a Spanish text changes where it is used, its row has to
// change too, or English loses this translation and the other languages lose their English
// fallback. The size is fixed at 75: a row too many doesn't compile, while a row too few leaves an
// empty pair at the end that an empty text would match. A new row therefore needs the number
// raised with it.
constexpr std::
    array<Par, 75>
        kPares =
            {
                {
                    {"Mandar a la papelera", "Send to the Recycle Bin"},
                    {"Dejar sólo en la nube", "Keep only in the cloud"},
                    {"Vaciar la papelera", "Empty the Recycle Bin"},
                    {"Mover a otro disco", "Move to another disk"},
                    {"Abrir la limpieza de Windows", "Open Windows cleanup"},
                    {"Abrir la carpeta", "Open the folder"},
                    {"Comprimir", "Compress"},
                    {"Apagar la hibernación", "Turn off hibernation"},
                    {"Limpiar componentes", "Clean up components"},
                    {"Programación", "Development"},
                    {"Descargas y temporales", "Downloads and temporary files"},
                    {"Navegadores y aplicaciones", "Browsers and apps"},
                    {"Archivos", "Files"},
                    {"Cachés", "Caches"},
                    {"Nube", "Cloud"},
                    {"Windows", "Windows"},
                    {"Power BI", "Power BI"},
                    {"Otros", "Other"},
                    {"Copias viejas con fecha en el nombre", "Old dated copies"},
                    {"Archivos con el mismo nombre y distintas fechas en la misma carpeta. Pueden ser respaldos de un mismo archivo o documentos distintos de cada fecha (como un extracto por mes): abre uno viejo antes de sacarlos. En cada grupo se conservan los 2 más nuevos.",
                     "Files with the same name and different dates in the same folder. They may be backups of one file or different documents for each date (like a monthly statement): open an old one before removing them. In each group the 2 newest are kept."},
                    {"Archivos repetidos", "Duplicate files"},
                    {"Restos de programas que ya no están", "Leftovers of programs that are gone"},
                    {"Carpetas de configuración y datos que dejaron programas que ya no están instalados, sin uso hace más de 6 meses. Revisa los nombres: si reconoces algo que todavía usas (por ejemplo, un programa portátil), desmárcalo. Van a la papelera y se pueden recuperar.",
                     "Configuration and data folders left by programs that are no longer installed, unused for more than 6 months. Check the names: if you recognise something you still use (for example, a portable program), untick it. They go to the Recycle Bin and can be recovered."},
                    {"Carpetas de AppData y ProgramData de programas desinstalados, sin uso hace más de 6 meses.",
                     "AppData and ProgramData folders of uninstalled programs, unused for more than 6 months."},
                    {"Qué es: cuando se desinstala un programa, muchas veces deja su carpeta de datos en AppData o ProgramData (configuración, cachés, registros, descargas internas). Cómo se decide: Quorvane sólo propone carpetas de 50 MB o más, sin ningún cambio hace más de 6 meses, sin programas adentro y cuyo nombre no se parece al de ningún programa instalado, a su editor ni a su carpeta. Riesgo real: si el programa se vuelve a instalar, arranca con la configuración de cero. Revisa la lista; van a la papelera y se pueden recuperar desde el Historial.", "What it is: when a program is uninstalled, it often leaves its data folder in AppData or ProgramData (settings, caches, logs, internal downloads). How it is decided: Quorvane only suggests folders of 50 MB or more, with no change for more than 6 months, with no programs inside and whose name does not look like that of any installed program, its publisher or its folder. Real risk: if the program is installed again, it starts with its settings from scratch. Check the list; they go to the Recycle Bin and can be recovered from History."},
                    {"Posibles repetidos en Google Drive", "Possible duplicates in Google Drive"},
                    {"Archivos de 5 MB o más que están dos veces en tu Google Drive con el mismo nombre y el mismo tamaño. Ocupan el espacio de tu cuenta de Google (el mismo que usan Gmail y Fotos). Se comparan sin descargarlos, así que confirma antes de borrar desde Drive.",
                     "Files of 5 MB or more that are twice in your Google Drive with the same name and the same size. They take up the space of your Google account (the same one Gmail and Photos use). They are compared without downloading them, so confirm before deleting from Drive."},
                    {"Son archivos de más de 20 MB guardados más de una vez con exactamente el mismo contenido, aunque tengan otro nombre. De cada grupo se conserva el más nuevo.",
                     "These are files over 20 MB saved more than once with exactly the same content, even if they have another name. From each group the newest is kept."},
                    {"Fotos parecidas", "Similar photos"},
                    {"Fotos casi iguales: ráfagas, capturas repetidas o la misma foto guardada en otro tamaño. De cada grupo se conserva la de mejor resolución. Mira la vista previa antes de decidir.",
                     "Nearly identical photos: bursts, repeated screenshots or the same photo saved in another size. From each group the one with the best resolution is kept. Look at the preview before deciding."},
                    {"Archivos de OneDrive que no tocas hace más de 6 meses",
                     "OneDrive files you have not touched in more than 6 months"},
                    {"Siguen guardados en la nube y aparecen en la carpeta como siempre; sólo dejan de ocupar espacio en este disco. Cuando abras uno, OneDrive lo vuelve a descargar solo. No incluye los que marcaste como \"Mantener siempre en este dispositivo\".",
                     "They stay stored in the cloud and appear in the folder as always; they just stop taking up space on this disk. When you open one, OneDrive downloads it again by itself. Does not include those you marked as \"Always keep on this device\"."},
                    {"Archivos grandes que no tocas hace más de un año, en el disco del sistema",
                     "Large files you have not touched in more than a year, on the system disk"},
                    {"El disco del sistema es el que más conviene tener con espacio libre: Windows lo usa para actualizarse y trabajar. Estos archivos pesan más de 500 MB y hace más de un año que no cambian; conviene moverlos a otro disco.",
                     "The system disk is the one where free space matters most: Windows uses it to update and to work. These files are larger than 500 MB and have not changed in more than a year; it is best to move them to another disk."},
                    {"Carpetas vacías", "Empty folders"},
                    {"Carpetas que no tienen nada adentro. No ocupan espacio, pero desordenan. Algunos programas las crean y las esperan encontrar: revisa las que estén dentro de carpetas de programas.", "Folders with nothing inside. They take up no space, but they clutter. Some programs create them and expect to find them: check the ones inside program folders."},
                    {"Comprimir en lugar de borrar", "Compress instead of deleting"},
                    {"Son archivos grandes que no se tocan hace más de un año. Windows los puede guardar comprimidos: se siguen abriendo igual, sólo que ocupan menos. No se borra nada.",
                     "These are large files that have not been touched in more than a year. Windows can store them compressed: they still open the same, they just take up less. Nothing is deleted."},
                    {"Archivo de hibernación", "Hibernation file"},
                    {"Windows reserva en el disco del sistema un archivo del tamaño de buena parte de la memoria, para poder hibernar y para el inicio rápido. Si no usas la hibernación, se puede apagar.",
                     "Windows reserves a file on the system disk the size of a good part of the memory, to be able to hibernate and for fast startup. If you do not use hibernation, it can be turned off."},
                    {"Componentes viejos de Windows", "Old Windows components"},
                    {"Windows guarda versiones anteriores de sus propias partes después de cada actualización. Su herramienta oficial (DISM) borra las que ya no hacen falta.",
                     "Windows keeps earlier versions of its own parts after each update. Its official tool (DISM) deletes the ones that are no longer needed."},
                    {"Espacio que no se puede leer: restauración y reservas",
                     "Unreadable space: restore points and reserves"},
                    {"Es lo que el disco del sistema tiene ocupado pero ningún programa puede recorrer: puntos de restauración, archivos protegidos de Windows y almacenamiento reservado.",
                     "It is what the system disk has in use but no program can go through: restore points, protected Windows files and reserved storage."},
                    {"Papelera de reciclaje", "Recycle Bin"},
                    {"Papelera", "Trash"},
                    {"Sistema", "System"},
                    {"Qué es: lo que mandaste a la papelera desde los discos analizados. Ocupa lugar hasta que la vacías. Si la vacías: ya no se puede recuperar desde la papelera ni desde \"Deshacer\". Riesgo real: revisa que no haya nada que quieras recuperar.",
                     "What it is: what you sent to the Recycle Bin from the analysed disks. It takes up space until you empty it. If you empty it: it can no longer be recovered from the Recycle Bin or with \"Undo\". Real risk: check that there is nothing you want to recover."},
                    {"El disco del sistema es el que más conviene tener con espacio libre: Linux lo usa para actualizarse y trabajar. Estos archivos pesan más de 500 MB y hace más de un año que no cambian; conviene moverlos a otro disco.",
                     "The system disk is the one where free space matters most: Linux uses it to update and to work. These files are larger than 500 MB and have not changed in more than a year; it is best to move them to another disk."},
                    {"Lo que mandas a la papelera sigue ocupando espacio hasta que la vacías. Vaciarla no se puede deshacer.",
                     "What you send to the Recycle Bin keeps taking up space until you empty it. Emptying it cannot be undone."},
                    {"Protección del sistema", "System Protection"},
                    {"Lo que se libera es una estimación: Windows comprime cada archivo distinto",
                     "What is freed is an estimate: Windows compresses each file differently"},
                    {"Windows pide permiso de administrador para cambiarlo",
                     "Windows asks for administrator permission to change it"},
                    {"Windows calcula cuánto libera; suele ser entre 1 y 5 GB. Puede tardar varios minutos",
                     "Windows calculates how much it frees; it is usually between 1 and 5 GB. It can take several minutes"},
                    {"Desde \"Protección del sistema\" puedes reducir el espacio de restauración o borrar los puntos viejos",
                     "From \"System Protection\" you can reduce the restore space or delete the old points"},
                    {"vacía", "empty"},
                    {"Comprimir en lugar de borrar", "Compress instead of deleting"},
                    {"Archivos grandes y viejos que Windows puede comprimir sin perder nada.",
                     "Large, old files that Windows can compress without losing anything."},
                    {"Fotos parecidas (ráfagas, capturas repetidas)", "Similar photos (bursts, repeated screenshots)"},
                    {"Compara las imágenes: tarda más, por eso viene apagado.",
                     "Compares the images: it takes longer, so it comes turned off."},
                    {"El archivo que guarda la memoria al hibernar.",
                     "The file that stores the memory when hibernating."},
                    {"Versiones anteriores de partes de Windows que ya fueron reemplazadas.",
                     "Earlier versions of Windows parts that have already been replaced."},
                    {"Puntos de restauración y espacio reservado", "Restore points and reserved space"},
                    {"Lo que el disco usa pero no se puede leer: copias del sistema y reservas.",
                     "What the disk uses but cannot be read: system copies and reserves."},
                    {"Carpetas sin nada adentro; no ocupan espacio pero desordenan.",
                     "Folders with nothing inside; they take up no space but clutter."},
                    {"Archivos guardados varias veces con la fecha en el nombre; se conservan las 2 más nuevas.",
                     "Files saved several times with the date in the name; the 2 newest are kept."},
                    {"Archivos de más de 20 MB con exactamente el mismo contenido, aunque tengan otro nombre.",
                     "Files over 20 MB with exactly the same content, even if they have another name."},
                    {"Archivos grandes y viejos en el disco del sistema", "Large, old files on the system disk"},
                    {"Más de 500 MB y sin cambios hace más de un año, para moverlos a otro disco.",
                     "Over 500 MB and unchanged for more than a year, to move them to another disk."},
                    {"Pueden quedar sólo en la nube y dejar de ocupar este disco.",
                     "They can stay only in the cloud and stop taking up space on this disk."},
                    {"Lo que está en la papelera sigue ocupando espacio.",
                     "What is in the Recycle Bin keeps taking up space."},
                    {"Archivar en otro disco", "Archive to another disk"},
                    {"Carpetas que no abres hace más de 2 años", "Folders you have not opened in more than 2 years"},
                    {"Carpetas de 1 GB o más en las que ningún archivo cambió hace más de 2 años. Se pueden archivar en otro disco (uno externo, por ejemplo): se mueven verificando cada archivo, queda un catálogo para buscar qué hay y dónde, y en el lugar de antes queda una nota o un acceso. Se devuelven desde la pantalla \"Archivadas\" o con \"Deshacer\".",
                     "Folders of 1 GB or more in which no file has changed in more than 2 years. They can be archived to another disk (an external one, for example): they are moved checking each file, a catalogue is left to search what is where, and a note or a shortcut is left in the old place. They are brought back from the \"Archived\" screen or with \"Undo\"."},
                    {"Carpetas de 1 GB o más sin ningún cambio hace más de 2 años, para archivarlas en otro disco con un catálogo para buscar qué hay.",
                     "Folders of 1 GB or more with no change in more than 2 years, to archive them to another disk with a catalogue to search what is there."},
                }};

}  // namespace

// The span looks straight at the static table, so it stays valid for the whole run and copies
// nothing. Rows come as they are written, repeated keys included: "Comprimir en lugar de borrar"
// is there twice, so whoever builds a map from the pairs must allow for a key seen before.
std::span<const std::pair<std::string_view, std::string_view>> builtin_english_pairs() { return kPares; }

// translate_builtin calls this in every language, not just in English: there the result is the
// answer, and elsewhere it is the text used when the dictionary has none. The view returned points
// to a string literal, so it outlives the call and the argument, and the caller may keep it.
std::optional<std::string_view> builtin_english(std::string_view es) {
  // A plain walk from the top, so a text without a row costs a comparison with all 75. The first
  // match wins: for a Spanish text that appears twice, the English of the later row is never
  // returned here, and a new wording has to go in the earlier one.
  for (const auto& [spanish, english] : kPares) {
    // The whole text has to be equal, not just its start: "Papelera" passes over the row "Papelera
    // de reciclaje" and gives "Trash", while the longer text gives "Recycle Bin". Likewise
    // "Archivos" gives "Files" although many longer rows begin with that word.
    if (spanish == es) return english;
  }
  // No row is an ordinary result, not a failure. It is kept apart from an empty translation so
  // that translate_builtin can go on to the English dictionary and, at the end, to the Spanish
  // text itself.
  return std::nullopt;
}

}  // namespace idioma
