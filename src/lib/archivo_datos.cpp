/*
 * Replaces data files through the platform's atomic writer and moves damaged ones aside. A write
 * takes a full path, splits it into folder and name, creates the folder with owner-only access and
 * only then hands both to the writer. A callback can produce the content piece by piece; the
 * plain-text form is a callback that writes once.
 */
#include "lib/archivo_datos.h"

#include <atomic>
#include <chrono>
#include <vector>

#include "lib/carpeta_datos.h"
#include "plataforma/archivos_atomicos.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/reloj.h"

namespace lib {

std::uint64_t unix_seconds_now() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(win::ahora().time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::optional<std::string> parent_folder(std::string_view ruta) {
  auto corte = ruta.find_last_of("\\/");
  if (corte == std::string_view::npos) return std::nullopt;
  auto padre = ruta.substr(0, corte);
  // A bare "C:" would mean that drive's current folder, so a drive root keeps its separator.
  if (padre.size() == 2 && padre[1] == ':') return std::string(padre) + "\\";
  if (padre.empty()) return std::nullopt;
  return std::string(padre);
}

std::optional<std::string> keep_aside(std::string_view ruta) {
  std::string base(ruta);
  // The match is case-sensitive: "a.json" gives "a.bak-<secs>", but "a.JSON" gives
  // "a.JSON.bak-<secs>".
  if (base.size() >= 5 && base.compare(base.size() - 5, 5, ".json") == 0)
    base.resize(base.size() - 4);  // keeps the dot
  else base.push_back('.');
  base += "bak-" + std::to_string(unix_seconds_now());
  for (int n = 1; n <= 50; ++n) {
    std::string nombre = n == 1 ? base : base + "-" + std::to_string(n);
    if (win::path_exists(nombre)) continue;
    // The move carries no replace flag, so a name taken since the check above fails here and the
    // next suffix is tried. Errors other than a taken name end the search.
    auto e = win::MoveFileExW(ruta, nombre, 0);
    if (e == win::kErrorSuccess) return nombre;
    if (e != win::kErrorAlreadyExists && e != win::kErrorFileExists) return std::nullopt;
  }
  return std::nullopt;
}

win::CodigoError write_data_file(std::string_view ruta, std::string_view datos) {
  return write_data_file_with(ruta, [datos](win::Archivo& a) { return a.write_all(datos); });
}

win::CodigoError write_data_file_with(std::string_view ruta,
                                      const std::function<win::CodigoError(win::Archivo&)>& escribir) {
  auto corte = ruta.find_last_of("\\/");
  auto carpeta = parent_folder(ruta);
  if (corte == std::string_view::npos || !carpeta) return win::kErrorPathNotFound;
  if (auto e = create_data_folder(*carpeta); e != win::kErrorSuccess) return e;
  return plataforma::write_file_atomically_with(*carpeta, ruta.substr(corte + 1), escribir);
}

std::size_t remove_stale_data_temporaries(std::string_view carpeta_datos) {
  std::size_t n = plataforma::remove_stale_temporaries(carpeta_datos);
  for (std::string_view sub : {"ultimo", "fotos", "diario"})
    n += plataforma::remove_stale_temporaries(join_path(carpeta_datos, sub));
  return n;
}

win::CodigoError create_data_folder(std::string_view carpeta) {
  return win::create_directory_all(carpeta, win::Seguridad::solo_propietario);
}

}  // namespace lib
