// The program with its alerts sent to a test's loopback servers: the Bot API
// address and the CAs come from the JSON file named by
// QUORVANE_PRUEBA_SALIDAS_ALERTAS. Only this test build reads it; the shipped
// program takes them from its build settings alone.
#include <fstream>

#include <nlohmann/json.hpp>

#include "alertas/envio.h"
#include "win/entorno.h"

namespace alertas {

Salidas default_outlets() {
  Salidas s;
  const auto archivo = win::GetEnvironmentVariableW("QUORVANE_PRUEBA_SALIDAS_ALERTAS");
  if (!archivo) return s;
  std::ifstream entrada(*archivo);
  const auto j = nlohmann::json::parse(entrada, nullptr, false);
  if (!j.is_object()) return s;
  s.telegram.base = j.value("bot", "");
  s.telegram.autoridad = j.value("autoridad", "");
  s.autoridad_correo = j.value("autoridad_correo", "");
  return s;
}

PuntoTelegram default_bot_api() { return default_outlets().telegram; }

}  // namespace alertas
