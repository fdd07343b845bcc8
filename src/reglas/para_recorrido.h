#pragma once
// The catalogue in the prepared form the walks read (escaneo's records).
#include <cstdint>
#include <string>
#include <vector>

#include "escaneo/tipos.h"
#include "reglas/carga.h"

namespace reglas {

escaneo::Reglas prepare_walk_rules(const Reglas& catalogo);
escaneo::FindingOptions prepare_walk_options(const FindingOptions& opciones);

// What `analizar` needs of the catalogue: this process's rules without the
// switched-off ones, and the options with the minimum duplicate size in MiB
// (0 taken as 1).
struct ReglasAnalisis {
  escaneo::Reglas reglas;
  escaneo::FindingOptions opciones;
};
ReglasAnalisis rules_for_analysis(const std::vector<std::string>& apagados, std::uint32_t repetidos_mb);

}  // namespace reglas
