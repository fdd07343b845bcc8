/*
 * Turns a path and a size into a short note in the current language. The extension picks the rule
 * in a chain where the first match returns; the folder, the file name or the size then refines
 * some of them, and an extension with no rule gives no note. Programs outside the usual program
 * folders go through a second step that takes a word from the file name and looks for it among the
 * installed names. Those names come from the caller, so explaining a file reads neither the
 * registry nor the disk.
 */
#include "restos/explicar.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

#include "idioma/idioma.h"
#include "plataforma/texto.h"
#include "restos/instalados.h"

namespace restos {
namespace {

using Nota = std::optional<std::string>;

Nota par(std::string_view es, std::string_view en) { return idioma::pick_language_text(es, en); }

// Compared with lower-cased words, so entries must be lower case. Words under four characters need
// no entry here: the length test in regla_instalador drops them first.
constexpr std::array<std::string_view, 9> RUIDO = {"full",    "setup",    "update",    "install",   "windows",
                                                   "release", "portable", "installer", "instalador"};

// Maximal runs of letters (ASCII, or non-ASCII alphabetic characters).
std::vector<std::string> palabras(std::string_view s) {
  std::vector<std::string> r;
  std::string actual;
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  // ICU's U8_NEXT works with 32-bit signed offsets, hence the narrowing.
  const int32_t n = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < n;) {
    const int32_t inicio = i;
    UChar32 c;
    // Moves i past one whole character, or past ill-formed bytes with c negative, which then end
    // the word like any separator.
    U8_NEXT(p, i, n, c);
    // Setting bit 0x20 folds ASCII capitals onto small letters: 'S' (0x53) becomes 's' (0x73).
    // Digits stay outside the range, so "foo7bar" gives "foo" and "bar".
    const bool letra = c >= 0 && (c < 0x80 ? ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') : u_isUAlphabetic(c) != 0);
    if (letra) {
      actual.append(s.substr(static_cast<std::size_t>(inicio), static_cast<std::size_t>(i - inicio)));
    } else if (!actual.empty()) {
      r.push_back(std::move(actual));
      // A moved-from string has no guaranteed content; clearing it makes the next word start
      // empty.
      actual.clear();
    }
  }
  // A word that runs to the end of the text has no separator after it to store it.
  if (!actual.empty()) r.push_back(std::move(actual));
  return r;
}

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx): "año" is four bytes but
// counts as 3. Expects valid UTF-8.
std::size_t caracteres(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The first word that is long enough and not noise names the program, and later words are not
// tried. "Setup_Ejemplo_x64.exe" splits into Setup, Ejemplo, x and exe; "setup" is noise, so the
// note speaks of "Ejemplo".
Nota regla_instalador(std::string_view nombre, const std::vector<std::string>& instalados) {
  for (const auto& w : palabras(nombre)) {
    const std::string bajo = plataforma::to_lower_unicode(w);
    if (caracteres(bajo) < 4 || std::find(RUIDO.begin(), RUIDO.end(), bajo) != RUIDO.end()) continue;
    const std::string programa = capitalize_first(bajo);
    // A substring test, so "ejemplo" is found in "ejemplo 3 (64-bit)". It works only while
    // `instalados` is lower case, since just the word is lowered here.
    const bool instalado = std::any_of(instalados.begin(), instalados.end(),
                                       [&](const std::string& d) { return d.find(bajo) != std::string::npos; });
    if (instalado)
      return idioma::fill_text_placeholders(
          "Parece el instalador de {programa} (está fuera de \"Archivos de programa\"). {programa} figura como "
          "instalado en este equipo: borrar el instalador no lo desinstala ni hace que deje de funcionar.",
          "Looks like the {programa} installer (it's outside \"Program Files\"). {programa} is installed on this "
          "PC: deleting the installer doesn't uninstall it or stop it from working.",
          {{"programa", programa}});
    return idioma::fill_text_placeholders(
        "Parece el instalador de {programa} (está fuera de \"Archivos de programa\"). No figura como instalado en "
        "este equipo: puede ser un instalador que nunca usaste o una versión portátil que se ejecuta sin instalar.",
        "Looks like the {programa} installer (it's outside \"Program Files\"). It isn't installed on this PC: it "
        "may be an installer you never used or a portable version that runs without installing.",
        {{"programa", programa}});
  }
  // Reached when no word is left to name a program, as with "setup-x64.exe".
  return par("Parece un instalador o un programa portátil (está fuera de \"Archivos de programa\").",
             "Looks like an installer or a portable program (it's outside \"Program Files\").");
}

Nota parte_de_programa() {
  return par("Parte de un programa instalado. No se borra a mano: se quita desinstalando el programa.",
             "Part of an installed program. Don't delete it by hand: remove it by uninstalling the program.");
}

// Exact comparison against each option; the callers pass a lower-cased extension, so the options
// must be lower case too.
template <class... T>
bool es(std::string_view v, T... opciones) {
  return ((v == opciones) || ...);
}

}  // namespace

std::optional<std::string> explain_file(std::string_view ruta, std::uint64_t bytes,
                                        const std::vector<std::string>& instalados) {
  // Extension, file name and folder tests below use this lowered copy, which makes them ignore
  // letter case.
  const std::string bajo = plataforma::to_lower_unicode(ruta);
  const auto barra_baja = bajo.rfind('\\');
  const std::string_view nombre_bajo =
      barra_baja == std::string::npos ? std::string_view(bajo) : std::string_view(bajo).substr(barra_baja + 1);
  // The separator is searched again in the original: lower-casing can change the byte length of a
  // character, so an offset into one string need not fit the other.
  const auto barra = ruta.rfind('\\');
  const std::string_view nombre = barra == std::string_view::npos ? ruta : ruta.substr(barra + 1);
  // Searched in the file name, not in the path, so the dot of a folder does not count:
  // "C:\a.b\leeme" has no extension and gets no note.
  const auto punto = nombre_bajo.rfind('.');
  if (punto == std::string_view::npos) return std::nullopt;
  const std::string_view ext = nombre_bajo.substr(punto + 1);
  // The first text has no closing backslash so that it also covers "Program Files (x86)". The
  // match may be anywhere in the path, on any drive.
  const bool de_programas = bajo.find("\\program files") != std::string::npos ||
                            bajo.find("\\windowsapps\\") != std::string::npos ||
                            bajo.find("\\appdata\\") != std::string::npos;
  const auto contiene = [&](std::string_view s) { return nombre_bajo.find(s) != std::string_view::npos; };

  if (es(ext, "7z", "gz", "zip", "rar", "tar"))
    return par("Archivo comprimido. Si ya lo descomprimiste y tienes el contenido, el original probablemente sobre.",
               "Compressed archive. If you already extracted it and have the contents, the original is probably not "
               "needed.");
  if (es(ext, "ai", "psd", "sai", "kra"))
    return par("Archivo de diseño o dibujo (Photoshop, PaintTool SAI, Krita o Illustrator).",
               "Design or drawing file (Photoshop, PaintTool SAI, Krita or Illustrator).");
  if (ext == "bak") {
    // Size is the only hint used here: a file of exactly 104'857'600 bytes already gets the
    // database note, one byte less gets the general one.
    if (bytes >= UMBRAL_BAK_GRANDE)
      return par(
          "Copia de seguridad (.bak), por el tamaño probablemente de una base de datos de SQL Server. Si ya "
          "restauraste esa base o tienes otra copia, se puede mover o borrar; si es el único respaldo, mejor "
          "guardarla en otro disco.",
          "Backup file (.bak), judging by its size probably a SQL Server database. If you already restored "
          "that database or have another copy, it can be moved or deleted; if it's the only backup, better "
          "keep it on another disk.");
    return par("Copia de respaldo (.bak) que dejó algún programa al guardar.",
               "Backup copy (.bak) a program left when saving.");
  }
  // An .exe inside the program folders is reported as part of a program; anywhere else it is taken
  // for an installer or a portable program.
  if (ext == "exe") return de_programas ? parte_de_programa() : regla_instalador(nombre, instalados);
  // Unlike an .exe, an installer package inside the program folders gets no note rather than the
  // "part of a program" one.
  if (es(ext, "msi", "msix")) return de_programas ? std::nullopt : regla_instalador(nombre, instalados);
  // The folder makes no difference for a .dll: it gets this note wherever it is.
  if (ext == "dll") return parte_de_programa();
  if (es(ext, "iso", "img"))
    return par(
        "Imagen de disco: un DVD o USB \"virtual\", que suele usarse para instalar Windows u otros programas. "
        "Si ya lo instalaste, no hace falta guardarla.",
        "Disk image: a \"virtual\" DVD or USB, often used to install Windows or other programs. If you "
        "already installed it, you don't need to keep it.");
  if (es(ext, "vhd", "vdi", "vhdx", "vmdk"))
    return par(
        "Disco virtual (Hyper-V, WSL, Docker o VirtualBox). Adentro hay un sistema entero: si lo usas, no lo "
        "borres.",
        "Virtual disk (Hyper-V, WSL, Docker or VirtualBox). There's an entire system inside: if you use it, "
        "don't delete it.");
  if (es(ext, "mp4", "mkv", "mov", "avi", "wmv", "webm")) {
    // The Spanish stems stop before the accented letter, so "grabaci" matches both "grabación" and
    // "grabaciones", and "reuni" both "reunión" and "reuniones".
    if (contiene("recording") || contiene("grabaci") || contiene("meeting") || contiene("reuni"))
      return par("Video de una grabación de reunión.", "Video of a meeting recording.");
    return par("Video.", "Video.");
  }
  if (ext == "pst")
    return par("Archivo de datos de Outlook (.pst): contiene correos guardados. No lo borres sin tener una copia.",
               "Outlook data file (.pst): it holds saved emails. Don't delete it without a copy.");
  if (ext == "ost")
    return par(
        "Copia local de un buzón de Outlook (.ost). Si se borra, Outlook la vuelve a descargar del servidor, "
        "pero tarda.",
        "Local copy of an Outlook mailbox (.ost). If deleted, Outlook downloads it again from the server, but "
        "it takes time.");
  if (es(ext, "mdf", "ldf", "ndf"))
    return par(
        "Archivo de una base de datos de SQL Server en uso. No lo muevas ni lo borres a mano: se administra "
        "desde SQL Server.",
        "File of a SQL Server database in use. Don't move or delete it by hand: manage it from SQL Server.");
  if (es(ext, "gdb", "fdb")) return par("Base de datos Firebird.", "Firebird database.");
  if (ext == "log")
    return par("Registro (log) que escribe un programa mientras funciona. Sólo sirve para investigar errores.",
               "Log a program writes while running. It's only useful to investigate errors.");
  // Only the three names below are explained, and they must match whole; a driver or any other
  // .sys file gets no note.
  if (ext == "sys") {
    if (nombre_bajo == "hiberfil.sys")
      return par(
          "Archivo de hibernación de Windows. No se borra a mano: se reduce o se apaga desactivando la "
          "hibernación.",
          "Windows hibernation file. Don't delete it by hand: shrink it or turn off hibernation.");
    if (nombre_bajo == "pagefile.sys" || nombre_bajo == "swapfile.sys")
      return par("Memoria virtual de Windows. No se borra a mano.", "Windows virtual memory. Don't delete it by hand.");
    return std::nullopt;
  }
  if (ext == "pbix") {
    // Both backslashes are part of the test, so it takes a folder with exactly this name; a file
    // called "tempsaves.pbix" gets the ordinary report note.
    if (bajo.find("\\tempsaves\\") != std::string::npos)
      return par(
          "Copia automática que guarda Power BI Desktop mientras trabajas, para recuperar el trabajo si se "
          "cierra mal. No es tu archivo: el original está donde lo guardaste. Si no tuviste ningún cierre "
          "inesperado, se puede borrar sin problema.",
          "Automatic copy Power BI Desktop saves while you work, to recover your work if it closes "
          "unexpectedly. It isn't your file: the original is where you saved it. If you had no unexpected "
          "shutdown, it can be deleted safely.");
    return par("Informe de Power BI (.pbix). Incluye el modelo, los gráficos y una copia de los datos importados.",
               "Power BI report (.pbix). It includes the model, the visuals and a copy of the imported data.");
  }
  return std::nullopt;
}

// The callbacks capture nothing, so the result can be copied and kept freely. Listing the
// installed names reads the registry on each call; the caller passes that list back in for the
// files it wants explained.
corrida::Explicador file_explainer() {
  corrida::Explicador e;
  e.list_uninstall_entries = [] { return list_uninstall_entries(); };
  e.explain_file = [](const std::string& ruta, std::uint64_t bytes, const std::vector<std::string>& instalados) {
    return explain_file(ruta, bytes, instalados);
  };
  return e;
}

}  // namespace restos
