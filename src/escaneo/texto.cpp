/*
 * Normalises paths and names into forms the walks can compare, and repairs or converts raw values.
 * The functions keep no state and work only on the text or number they are given, without looking
 * at the disk. Prefix tests are byte for byte, so both sides must already be in the same case.
 */
#include "escaneo/texto.h"

#include "plataforma/texto.h"
#include "win/ruta_windows.h"

#include <array>
#include <cstdint>

namespace escaneo {

std::string minusculas(std::string_view t) { return plataforma::to_lower_unicode(t); }

bool empieza_con(std::string_view t, std::string_view i) { return t.substr(0, i.size()) == i; }

std::string_view sin_barras_finales(std::string_view r) { return win::trim_trailing_backslashes(r); }

// The closing separator makes a prefix test stop at a folder boundary: "c:\foo\" does not begin
// "c:\foobar\".
std::string clave_carpeta(std::string_view ruta) {
  std::string r = minusculas(sin_barras_finales(ruta));
  r.push_back('\\');
  return r;
}

std::string drive_key(std::string_view ruta) {
  if (ruta.size() < 2) return {};
  // A continuation byte in third place means that cutting after two bytes would split a character.
  if (ruta.size() > 2 && (static_cast<unsigned char>(ruta[2]) & 0xC0) == 0x80) return {};
  return plataforma::ascii_lower(ruta.substr(0, 2));
}

std::optional<std::string> file_extension(std::string_view ruta) {
  const auto corte = ruta.find_last_of("\\/");
  std::string_view nombre = corte == std::string_view::npos ? ruta : ruta.substr(corte + 1);
  if (nombre.empty() || nombre == "..") return std::nullopt;
  const auto punto = nombre.rfind('.');
  // A dot in first place starts a hidden name, not an extension. "a.tar.gz" gives "gz", while "a."
  // gives an empty extension rather than none.
  if (punto == std::string_view::npos || punto == 0) return std::nullopt;
  return plataforma::ascii_lower(nombre.substr(punto + 1));
}

bool is_picture_name(std::string_view nombre) {
  static constexpr std::array<std::string_view, 8> fotos = {"jpg", "jpeg", "jpe", "jfif", "png", "bmp", "gif", "webp"};
  const auto e = file_extension(nombre);
  if (!e) return false;
  for (auto f : fotos)
    if (*e == f) return true;
  return false;
}

bool is_windows_or_program_path(std::string_view r) {
  if (r.size() <= 2 || r[1] != ':') return false;
  const std::string_view resto = r.substr(2);
  for (std::string_view p :
       {"\\program files\\", "\\program files (x86)\\", "\\windows\\", "\\programdata\\", "\\windowsapps\\"})
    if (empieza_con(resto, p)) return true;
  return false;
}

std::string utf8_reparado(std::string_view t) {
  std::string r;
  std::size_t i = 0;
  const auto n = t.size();
  auto cont = [&](std::size_t k) { return k < n && (static_cast<unsigned char>(t[k]) & 0xC0) == 0x80; };
  bool limpio = true;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    std::size_t largo = 0;
    // C0 and C1 are missing from the ranges because they could only start overlong forms.
    if (c < 0x80) largo = 1;
    else if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) largo = 2;
    else if (c >= 0xE0 && c <= 0xEF && cont(i + 1) && cont(i + 2)) {
      const unsigned char d = static_cast<unsigned char>(t[i + 1]);
      if (!(c == 0xE0 && d < 0xA0) && !(c == 0xED && d >= 0xA0)) largo = 3;  // overlong, surrogate
    } else if (c >= 0xF0 && c <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      const unsigned char d = static_cast<unsigned char>(t[i + 1]);
      if (!(c == 0xF0 && d < 0x90) && !(c == 0xF4 && d >= 0x90)) largo = 4;
    }
    if (largo == 0) {
      // The result is built only from the first bad byte on; valid text is returned as a plain
      // copy.
      if (limpio) r.assign(t.substr(0, i)), limpio = false;
      r.append("\xEF\xBF\xBD");
      // Only one byte is skipped, so the next is judged afresh: E2 82 41 gives two U+FFFD and then
      // "A".
      ++i;
      continue;
    }
    if (!limpio) r.append(t.substr(i, largo));
    i += largo;
  }
  return limpio ? std::string(t) : r;
}

std::uint64_t unix_desde_filetime(std::uint64_t ft) {
  // File times count 100 ns steps from 1601; 11644473600 is the seconds from there to 1970, and an
  // earlier time would wrap below zero.
  const std::uint64_t s = ft / 10000000ULL;
  return s < 11644473600ULL ? 0 : s - 11644473600ULL;
}

}  // namespace escaneo
