#include "win/carpeta_actual.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "win/interno.h"
#include "win/rutas.h"
#include "win/ruta_windows.h"

namespace win {
namespace {

// "C:" + the components after resolving "." and "..", never above the root.
std::string ordenar(std::string_view unidad, std::string_view resto) {
  std::vector<std::string_view> partes;
  bool barra_final = !resto.empty() && is_path_separator(resto.back());
  std::size_t i = 0;
  while (i < resto.size()) {
    while (i < resto.size() && is_path_separator(resto[i])) ++i;
    std::size_t j = i;
    while (j < resto.size() && !is_path_separator(resto[j])) ++j;
    std::string_view c = resto.substr(i, j - i);
    if (c == "..") {
      if (!partes.empty()) partes.pop_back();
    } else if (!c.empty() && c != ".") {
      partes.push_back(c);
    }
    i = j;
  }
  std::string r(unidad);
  r += '\\';
  for (std::size_t k = 0; k < partes.size(); ++k) {
    if (k) r += '\\';
    r += partes[k];
  }
  if (barra_final && !partes.empty()) r += '\\';
  return r;
}

}  // namespace

std::string full_path_from(std::string_view ruta, std::string_view actual) {
  if (ruta.size() >= 2 && is_path_separator(ruta[0]) && is_path_separator(ruta[1])) return std::string(ruta);
  if (starts_with_drive(ruta)) {
    std::string unidad{interno::upper_ascii(ruta[0]), ':'};
    std::string_view resto = ruta.substr(2);
    if (!resto.empty() && is_path_separator(resto[0])) return ordenar(unidad, resto);
    // "D:x": relative to the drive's current folder, which is its root here
    // unless it is the current folder's own drive.
    if (actual.size() >= 2 && interno::upper_ascii(actual[0]) == unidad[0] && actual[1] == ':')
      return ordenar(unidad, std::string(actual.substr(2)) + "\\" + std::string(resto));
    return ordenar(unidad, resto);
  }
  std::string_view unidad = actual.substr(0, 2);
  if (!ruta.empty() && is_path_separator(ruta[0])) return ordenar(unidad, ruta);
  return ordenar(unidad, std::string(actual.substr(2)) + "\\" + std::string(ruta));
}

Resultado<std::string> GetFullPathNameW(std::string_view ruta) {
  if (ruta.empty()) return Resultado<std::string>::fallo(kErrorInvalidName);
  bool absoluta =
      is_drive_absolute(ruta) || (ruta.size() >= 2 && is_path_separator(ruta[0]) && is_path_separator(ruta[1]));
  if (absoluta) return full_path_from(ruta, "");
  auto actual = GetCurrentDirectoryW();
  if (!actual) return actual;
  return full_path_from(ruta, *actual);
}

}  // namespace win
