#pragma once
// One drive of the computer as the rest of the program passes it around.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace plataforma {

struct Disco {
  std::string letra;             // "C:"
  std::string raiz;              // "C:\"
  std::string etiqueta;          // empty when it cannot be read
  std::string sistema_archivos;  // "NTFS", ...; empty when it cannot be read
  std::uint64_t total = 0;
  std::uint64_t libre = 0;       // what the current user may use
  bool es_sistema = false;
  std::string clase;             // "fijo", "extraible", "red", "nube"
  std::string medio;             // "SSD", "HDD" or empty
  std::string salud;
  std::string modelo;
};

// Keys in field order (with ordered_json); every key optional on reading.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Disco, letra, raiz, etiqueta, sistema_archivos, total, libre,
                                                es_sistema, clase, medio, salud, modelo)

// The drive whose root holds the path; the longest root wins, and of two
// equally long the later one. Nothing when no root holds it.
std::optional<Disco> disk_of_path(std::string_view ruta, const std::vector<Disco>& discos);

}  // namespace plataforma
