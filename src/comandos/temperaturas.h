#pragma once
// `temperaturas_ahora`: one live temperature per requested disk, for the
// Discos screen's five-second refresh. Nothing of the inventory or the health
// record is built: each disk is opened for queries, read once and closed.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "lib/comandos.h"
#include "salud/muestreo.h"

namespace comandos {

struct LectorTemperaturas {
  std::function<salud::DriveProbe(std::uint32_t numero)> abrir;
  std::function<std::optional<std::int32_t>(salud::DriveProbe&)> leer;
};

// [[numero, °C or null], ...] in request order, repeats included.
Respuesta temperaturas_ahora(const std::vector<std::uint32_t>& numeros, const LectorTemperaturas& lector);
Respuesta temperaturas_ahora(const std::vector<std::uint32_t>& numeros);

}  // namespace comandos
