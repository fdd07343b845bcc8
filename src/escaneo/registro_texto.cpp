/*
 * Reads one registry value and turns its little-endian UTF-16 bytes into UTF-8, stopping at the
 * first NUL unit.
 */
#include "escaneo/registro_texto.h"

#include <unicode/unistr.h>

#include <vector>

namespace escaneo {

std::optional<std::string> read_registry_string(const win::HKEY& clave, std::string_view nombre) {
  auto v = win::RegQueryValueExW(clave, nombre);
  if (!v || (v->tipo != win::kRegSz && v->tipo != win::kRegExpandSz)) return std::nullopt;
  std::vector<char16_t> u;
  u.reserve(v->datos.size() / 2);
  // Stopping at i + 1 keeps both reads inside the data, so an odd last byte is dropped: 5 bytes
  // give 2 units.
  for (std::size_t i = 0; i + 1 < v->datos.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(static_cast<unsigned char>(v->datos[i]) |
                                             (static_cast<unsigned char>(v->datos[i + 1]) << 8));
    if (c == 0) break;
    u.push_back(c);
  }
  std::string r;
  icu::UnicodeString(u.data(), static_cast<int32_t>(u.size())).toUTF8String(r);
  return r;
}

}  // namespace escaneo
