#include "win/rutas.h"

#include "win/interno.h"
#include "win/interno_win32.h"
#include "win/unidades_win32.h"
#include "win/unidades.h"

namespace win {

// On Windows the file system itself looks names up without case, so a
// Windows path is its own host path, only put in canonical form, unless the
// drive map's file makes its letter stand for a folder.
std::optional<std::string> host_path(std::string_view windows_path) {
  auto larga = w32::ruta_larga_host(windows_path);
  if (!larga) return std::nullopt;
  std::string r = w32::utf8(std::wstring_view(*larga).substr(4));
  if (!find_drive(r[0])) return std::nullopt;
  return w32::ruta_del_mapa(std::move(r));
}

std::optional<std::string> windows_path(std::string_view host_path) {
  auto larga = w32::ruta_larga_host(host_path);
  if (!larga) return std::nullopt;
  auto r = w32::ruta_fuera_del_mapa(w32::utf8(std::wstring_view(*larga).substr(4)));
  if (!r || !find_drive((*r)[0])) return std::nullopt;
  return r;
}

bool names_equal_ignore_case(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Invalid bytes compare as themselves (the names are not text to fold).
  auto valido = [](std::string_view s) {
    return s.empty() ||
           ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0) > 0;
  };
  if (!valido(a) || !valido(b)) return interno::equal_ignore_ascii_case(a, b);
  const std::wstring x = w32::ancho(a), y = w32::ancho(b);
  // NTFS's up-case table is one unit against one unit: an ordinal compare
  // ignoring case, not the linguistic one ("ß" is not "SS").
  return ::CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()), TRUE) ==
         CSTR_EQUAL;
}

}  // namespace win
