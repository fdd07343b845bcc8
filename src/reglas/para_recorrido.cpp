/*
 * Gives an analysis its rules and finding options, both built from the same set of switched-off
 * ids.
 */
#include "reglas/para_recorrido.h"

#include <set>

namespace reglas {

ReglasAnalisis rules_for_analysis(const std::vector<std::string>& apagados, std::uint32_t repetidos_mb) {
  const std::set<std::string> fuera(apagados.begin(), apagados.end());
  ReglasAnalisis r{drop_disabled_rules(load_rules(), fuera), build_finding_options(fuera)};
  // Widened before multiplying: 4096 MiB is 4,294,967,296 bytes, one more than 32 bits hold.
  r.opciones.min_duplicate_bytes = std::uint64_t{repetidos_mb == 0 ? 1u : repetidos_mb} * 1'048'576;
  return r;
}

}  // namespace reglas
