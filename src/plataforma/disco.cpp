/*
 * Picks the drive for a path by testing every root and keeping the deepest match.
 */
#include "plataforma/disco.h"

#include "plataforma/rutas_protegidas.h"

namespace plataforma {

std::optional<Disco> disk_of_path(std::string_view ruta, const std::vector<Disco>& discos) {
  const Disco* mejor = nullptr;
  std::size_t largo_mejor = 0;
  for (const auto& d : discos) {
    if (!path_is_within(ruta, d.raiz)) continue;
    // Trailing separators do not count: "E:\" measures 2 and "E:\Datos\" 8, so the latter wins.
    std::size_t largo = d.raiz.find_last_not_of("\\/");
    largo = largo == std::string::npos ? 0 : largo + 1;
    if (!mejor || largo >= largo_mejor) {
      mejor = &d;
      largo_mejor = largo;
    }
  }
  if (!mejor) return std::nullopt;
  return *mejor;
}

}  // namespace plataforma
