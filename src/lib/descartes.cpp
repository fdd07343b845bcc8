#include "lib/descartes.h"

#include "lib/archivo_datos.h"
#include "lib/json_estricto.h"
#include "lib/traza.h"
#include "win/archivos.h"
#include "win/errores.h"

namespace lib {

std::map<std::string, std::uint64_t> load_dismissed_suggestions(std::string_view ruta) {
  std::map<std::string, std::uint64_t> r;
  auto bytes = win::read_file_bytes(ruta);
  std::string motivo;
  if (bytes) {
    auto j = parse_json_strict(*bytes, [](std::size_t, std::string_view) { return false; }, &motivo);
    if (j && j->is_object()) {
      const std::uint64_t ahora = unix_seconds_now();
      for (const auto& [clave, v] : j->items())
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > ahora) r[clave] = v.get<std::uint64_t>();
      return r;
    }
    if (j) motivo = "not an object";
  } else if (bytes.error() == win::kErrorFileNotFound || bytes.error() == win::kErrorPathNotFound) {
    return r;
  } else {
    motivo = win::format_os_error(bytes.error());
  }
  if (auto nuevo = keep_aside(ruta))
    trace("descartes", std::string(ruta) + " no se pudo leer (" + motivo + "): se guardó aparte como " + *nuevo);
  else
    trace("descartes", std::string(ruta) + " no se pudo leer (" + motivo + ") ni apartar");
  return r;
}

}  // namespace lib
