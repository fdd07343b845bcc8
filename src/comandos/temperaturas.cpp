/*
 * Reads the asked disks one after another through a pair of functions, so the loop itself does not
 * depend on real drives; the shorter overload supplies the real ones. A disk that does not open or
 * gives no reading still gets its entry.
 */
#include "comandos/temperaturas.h"

namespace comandos {

Respuesta temperaturas_ahora(const std::vector<std::uint32_t>& numeros, const LectorTemperaturas& lector) {
  nlohmann::ordered_json lista = nlohmann::ordered_json::array();
  for (const std::uint32_t n : numeros) {
    std::optional<std::int32_t> t;
    {
      // The handle closes here, before the next disk is opened.
      salud::DriveProbe sonda = lector.abrir(n);
      if (sonda.opened) t = lector.leer(sonda);
    }
    // Disks 0 and 2, with only the first answering 41, give [[0,41],[2,null]].
    lista.push_back(
        nlohmann::ordered_json::array({n, t ? nlohmann::ordered_json(*t) : nlohmann::ordered_json(nullptr)}));
  }
  return Respuesta::exito(std::move(lista));
}

Respuesta temperaturas_ahora(const std::vector<std::uint32_t>& numeros) {
  return temperaturas_ahora(numeros, {[](std::uint32_t n) { return salud::open_drive_check_nvme(true, n); },
                                      [](salud::DriveProbe& p) { return salud::read_drive_temperature(p); }});
}

}  // namespace comandos
