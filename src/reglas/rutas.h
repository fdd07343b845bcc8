#pragma once
// Windows paths taken apart into their components, as the catalogues need
// them: the drive or share prefix, the root and the names.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reglas {

struct PartesRuta {
  std::string prefijo;               // "C:", "\\servidor\recurso", or empty
  bool raiz = false;                 // a separator right after the prefix
  std::vector<std::string> nombres;  // "." dropped, ".." kept
};

// "\" and "/" both separate; repeated separators count once.
PartesRuta partir_ruta(std::string_view ruta);

// Prefix, root and the first `cuantos` names joined as Windows joins them.
std::string juntar_ruta(const PartesRuta& partes, std::size_t cuantos);

// Begins with a drive letter, ":" and a separator, or with "\\".
bool es_ruta_completa(std::string_view ruta);

}  // namespace reglas
