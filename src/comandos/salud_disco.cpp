/*
 * Turns disk health results into command answers: a result that holds a string becomes a failure
 * with that text, a health result becomes its JSON.
 */
#include "comandos/salud_disco.h"

#include "salud/salud_disco.h"

namespace comandos {

Respuesta salud_disco(std::string_view carpeta_datos, std::uint32_t numero) {
  auto r = salud::disk_health(carpeta_datos, numero);
  if (auto* error = std::get_if<std::string>(&r)) return Respuesta::fallo(*error);
  return Respuesta::exito(salud::to_json(std::get<salud::DiskHealthResult>(r)));
}

Respuesta avisos_desde(std::uint32_t numero, std::int64_t desde) {
  return Respuesta::exito(salud::count_warnings_since(numero, desde));
}

}  // namespace comandos
