/*
 * Builds the junction that stands in for a folder and the text note left beside a folder's old
 * place. Both work the same way: they split the path at its last separator, open the parent folder
 * once, and create, check and undo by name beneath that held parent. Neither leaves its own
 * half-made item on purpose: a failed step is followed by an attempt to remove it. They report in
 * opposite senses, though: for the junction an empty optional means success, for the note it means
 * that none was written.
 */
#include "mudanza/notas.h"

#include <cstdio>

#include "idioma/idioma.h"
#include "mudanza/guardas.h"
#include "win/archivos.h"
#include "win/bajo_raiz.h"
#include "win/errores.h"
#include "win/proceso.h"
#include "win/reloj.h"
#include "win/reparse.h"
#include "win/ruta_windows.h"

namespace mudanza {
namespace {

// Low byte first, so 0x1234 goes out as 34 12; only the low 16 bits of the value are written.
void put16(std::string& b, std::size_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>((v >> 8) & 0xFF);
}
// Writes no terminator: the caller adds the zero unit, because the lengths in the reparse data
// must leave it out.
void put_utf16(std::string& b, std::string_view t) {
  for (char16_t c : win::MultiByteToWideChar(t)) put16(b, c);
}

std::string with_os_text(win::CodigoError e) { return std::string(kNoSePudoCrearAcceso) + win::format_os_error(e); }

bool is_local_folder_text(std::string_view t) {
  return t.size() >= 3 && ((t[0] >= 'A' && t[0] <= 'Z') || (t[0] >= 'a' && t[0] <= 'z')) && t[1] == ':' && t[2] == '\\';
}

// The second modulo keeps negative input in range: 2025 gives "25", 7 gives "07" and -3 gives
// "97".
std::string two_digits(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", ((v % 100) + 100) % 100);
  return b;
}

}  // namespace

// Takes off only the four characters of the verbatim prefix: "\\?\C:\x" becomes "C:\x", while
// "\\?\UNC\srv" becomes "UNC\srv", which is_local_folder_text then refuses.
std::string plain_path_text(std::string_view ruta) {
  std::string t = win::utf8_lossy(ruta);
  if (t.starts_with("\\\\?\\")) t.erase(0, 4);
  return t;
}

std::string drive_display_name(const plataforma::Disco& d) {
  return d.etiqueta.empty() ? d.letra : d.etiqueta + " (" + d.letra + ")";
}

std::string junction_reparse_data(std::string_view destino) {
  const std::string impresa(destino);
  const std::string sustituto = "\\??\\" + impresa + (impresa.ends_with('\\') ? "" : "\\");
  std::string sub, print;
  put_utf16(sub, sustituto);
  put_utf16(print, impresa);
  const std::size_t ruta = sub.size() + 2 + print.size() + 2;
  std::string b;
  for (std::uint32_t v = win::kIoReparseTagMountPoint, k = 0; k < 4; ++k, v >>= 8) b += static_cast<char>(v & 0xFF);
  // The data length counts the four 2-byte fields below as well as the names, but not the tag,
  // itself or the reserved field: 38 in the example above.
  put16(b, ruta + 8);
  put16(b, 0);
  put16(b, 0);
  put16(b, sub.size());
  // The print name starts after the substitute name and its terminator, at offset 20 in the
  // example.
  put16(b, sub.size() + 2);
  put16(b, print.size());
  b += sub;
  put16(b, 0);
  b += print;
  put16(b, 0);
  return b;
}

// Answers nothing on success, otherwise the message to show. The target is resolved to its final
// path first, so the junction stores that path and not the text given.
std::optional<std::string> make_junction(std::string_view enlace, std::string_view destino) {
  auto canonico = win::final_path_name(destino);
  if (!canonico) return with_os_text(canonico.error());
  const std::string texto = plain_path_text(*canonico);
  if (!is_local_folder_text(texto) || !win::is_directory(texto))
    return std::string(kNoSePudoCrearAcceso) + "el destino no es una carpeta de este equipo";
  // Made and set beneath its held parent: a link swapped in above it cannot
  // send the folder, or the junction, anywhere else.
  const std::string_view dir = win::trim_trailing_separators(enlace);
  const auto barra = dir.find_last_of("\\/");
  // Refuses a path with no separator or with no name after the last one, since there would be no
  // parent to hold or nothing to create.
  if (barra == std::string_view::npos || barra + 1 >= dir.size()) return with_os_text(win::kErrorInvalidName);
  const std::string nombre(dir.substr(barra + 1));
  // The separator stays in the parent's text: for "C:\x" the parent must be "C:\", as "C:" alone
  // means the current folder of that drive.
  auto padre = win::open_folder_beneath(dir.substr(0, barra + 1));
  if (!padre) return with_os_text(padre.error());
  auto carpeta = padre->create_folder(nombre);
  if (!carpeta) return with_os_text(carpeta.error());
  // Only the folder made here goes again, and only while it is still an
  // empty folder (never what someone put there meanwhile).
  const auto deshacer = [&](win::CodigoError e) {
    if (auto hecha = padre->item(nombre, {.clase = win::Clase::carpeta, .identidad = {}})) hecha->remove();
    return with_os_text(e);
  };
  const std::string datos = junction_reparse_data(texto);
  if (auto e = win::DeviceIoControl(*carpeta, win::kFsctlSetReparsePoint, datos, nullptr)) return deshacer(e);
  carpeta->close();
  // Setting the reparse data is not taken as proof: if the finished junction does not read as a
  // folder, the link is removed by name and the call fails.
  if (!win::is_directory(enlace)) {
    padre->remove_link(nombre);
    return with_os_text(win::kErrorPathNotFound);
  }
  return std::nullopt;
}

// Makes the drive's text fit for a file name: "E:\" becomes "E", and a forbidden character further
// in becomes a dash.
std::string note_drive_mark(std::string_view letra) {
  while (!letra.empty() && (letra.back() == '\\' || letra.back() == ':')) letra.remove_suffix(1);
  std::string r;
  for (unsigned char c : std::string(letra)) {
    // 127 to 159 as characters: DEL as a byte, U+0080-U+009F as C2 80-C2 9F.
    const bool prohibido =
        c < 32 || c == 127 || std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
    r += prohibido ? '-' : static_cast<char>(c);
  }
  // C1 controls arrive as two bytes: C2 followed by 80..9F.
  std::string s;
  for (std::size_t i = 0; i < r.size(); ++i) {
    const auto a = static_cast<unsigned char>(r[i]);
    // Both bytes of a C1 control become one dash. Other C2 pairs, such as C2 A0, and longer
    // sequences pass through untouched.
    if (a == 0xC2 && i + 1 < r.size() && static_cast<unsigned char>(r[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(r[i + 1]) <= 0x9F) {
      s += '-';
      ++i;
    } else {
      s += r[i];
    }
  }
  return s;
}

// A GB here is 2^30 bytes: 1610612736 gives 15 tenths, "1.5". Adding 2^29, half the divisor, does
// the rounding, and 128 bits keep the multiplication by ten from overflowing.
std::string gigabytes_one_decimal(std::uint64_t bytes) {
  // Tenths by integer arithmetic, rounded half up: no locale, no float error.
  const unsigned __int128 decimas = (static_cast<unsigned __int128>(bytes) * 10 + (1ULL << 29)) >> 30;
  const auto d = static_cast<std::uint64_t>(decimas);
  return std::to_string(d / 10) + "." + std::to_string(d % 10);
}

// Answers the note's full path. With the English text, "C:\Fotos\2019" archived on "E:\" gets
// "C:\Fotos\2019 (archived on E).txt".
std::optional<std::string> write_archive_note(std::string_view antes, std::string_view archivada,
                                              const plataforma::Disco& disco, std::uint64_t archivos,
                                              std::uint64_t bytes) {
  const std::string previa(win::trim_trailing_separators_keep_root(antes));
  const auto barra = previa.find_last_of("\\/");
  if (barra == std::string::npos || barra + 1 >= previa.size()) return std::nullopt;
  const std::string base = win::utf8_lossy(previa.substr(barra + 1));
  if (base == "." || base == "..") return std::nullopt;
  std::string padre = previa.substr(0, barra);
  // Cutting "C:\Fotos" at its separator leaves "C:", which would be relative to that drive's
  // current folder, so the root's backslash is put back.
  if (padre.size() == 2 && padre[1] == ':') padre += '\\';
  const std::string nombre = base + " (" + idioma::pick_language_text("archivada en", "archived on") + " " +
                             note_drive_mark(disco.letra) + ").txt";
  const auto hoy = win::GetLocalTime();
  const std::string texto = idioma::fill_text_placeholders(
      "Quorvane archivó esta carpeta el {fecha}:\r\n{origen}\r\n\r\nAhora está en:\r\n{destino}\r\nDisco: "
      "{disco}\r\n{n} archivos, {gb} GB.\r\n\r\nPara devolverla a su lugar: abre Quorvane > Archivo > \"Devolver "
      "a su lugar\" (con ese disco conectado).\r\n",
      "Quorvane archived this folder on {fecha}:\r\n{origen}\r\n\r\nIt's now at:\r\n{destino}\r\nDrive: "
      "{disco}\r\n{n} files, {gb} GB.\r\n\r\nTo put it back: open Quorvane > Archive > \"Put back\" (with that "
      "drive connected).\r\n",
      {{"fecha", two_digits(hoy.wDay) + "/" + two_digits(hoy.wMonth) + "/" + two_digits(hoy.wYear)},
       {"origen", strip_verbatim_prefix(antes)},
       {"destino", strip_verbatim_prefix(archivada)},
       {"disco", drive_display_name(disco)},
       {"n", std::to_string(archivos)},
       {"gb", gigabytes_one_decimal(bytes)}});
  auto carpeta = win::open_folder_beneath(padre);
  if (!carpeta) return std::nullopt;
  // CREATE_NEW: an existing note (or anything of that name) is never replaced.
  auto archivo = carpeta->create_file(nombre);
  if (!archivo) return std::nullopt;
  // The close is checked too, since a write error may show only there. When the write itself fails
  // this close is skipped, hence the one below before the partial note is removed.
  if (archivo->write_all(texto) != win::kErrorSuccess || archivo->close() != win::kErrorSuccess) {
    archivo->close();
    win::Visto v;
    v.clase = win::Clase::archivo;
    if (auto hecho = carpeta->item(nombre, v)) hecho->remove();
    return std::nullopt;
  }
  // A parent that is a drive root already ends in a backslash and must not get a second one.
  return (padre.ends_with('\\') ? padre : padre + "\\") + nombre;
}

}  // namespace mudanza
