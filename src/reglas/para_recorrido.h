#pragma once
// What `analizar` needs of the catalogue.
#include <cstdint>
#include <string>
#include <vector>

#include "escaneo/tipos.h"
#include "reglas/carga.h"

namespace reglas {

// This process's rules without the switched-off ones (texts and `ignorar`
// kept for the findings engine), and the options with the minimum duplicate
// size in MiB (0 taken as 1).
struct ReglasAnalisis {
  Reglas reglas;
  FindingOptions opciones;
};
ReglasAnalisis rules_for_analysis(const std::vector<std::string>& apagados, std::uint32_t repetidos_mb);

}  // namespace reglas
