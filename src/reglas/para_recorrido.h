#pragma once
// The catalogue in the prepared form the walks read (escaneo's records).
#include "escaneo/tipos.h"
#include "reglas/carga.h"

namespace reglas {

escaneo::Reglas prepare_walk_rules(const Reglas& catalogo);
escaneo::FindingOptions prepare_walk_options(const FindingOptions& opciones);

}  // namespace reglas
