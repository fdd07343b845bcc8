#pragma once
// The commands that change only the held analysis: postponing items of a
// finding (`descartar`), taking them back (`reincluir`) and choosing which
// copy of a duplicate group is kept (`elegir_conservada`). None touches the
// user's files; the first two rewrite descartados.json.
#include <cstdint>
#include <string>
#include <vector>

#include "comandos/estado.h"
#include "lib/comandos.h"

namespace comandos {

// The updated finding, or null when no analysis is held or none of its
// findings has `id`.
Respuesta descartar(Estado& e, const std::string& id, const std::vector<std::string>& rutas, std::uint64_t hasta);
Respuesta reincluir(Estado& e, const std::string& id, const std::vector<std::string>& rutas);

// The updated duplicates finding, or one of four refusals in the user's language.
Respuesta elegir_conservada(Estado& e, const std::string& id, const std::string& actual, const std::string& nueva);

// The postponement key of an item: "<regla>|<ruta>", with a label item (no
// separator) keyed by its Spanish label, as the findings run stores it
// before the findings are put in the user's language.
std::string postponement_key(const std::string& regla, const std::string& ruta);

}  // namespace comandos
