// The program with its alerts sent to a test's loopback servers. The Bot API
// address and the CAs come from the JSON file named by
// QUORVANE_PRUEBA_SALIDAS_ALERTAS, or else from QUORVANE_PRUEBA_BOT and
// QUORVANE_PRUEBA_CA (one CA for both servers). Only this test build reads
// them; the shipped program takes its outlets from its build settings alone.
#include <fstream>

#include <nlohmann/json.hpp>

#include "alertas/envio.h"
#include "win/entorno.h"

namespace alertas {

Salidas default_outlets() {
  Salidas s;
  if (const auto archivo = win::GetEnvironmentVariableW("QUORVANE_PRUEBA_SALIDAS_ALERTAS")) {
    std::ifstream entrada(*archivo);
    const auto j = nlohmann::json::parse(entrada, nullptr, false);
    if (!j.is_object()) return s;
    s.telegram.base = j.value("bot", "");
    s.telegram.autoridad = j.value("autoridad", "");
    s.autoridad_correo = j.value("autoridad_correo", "");
    return s;
  }
  const std::string ca = win::GetEnvironmentVariableW("QUORVANE_PRUEBA_CA").value_or("");
  s.telegram = {win::GetEnvironmentVariableW("QUORVANE_PRUEBA_BOT").value_or("https://127.0.0.1:9"), ca};
  s.autoridad_correo = ca;
  return s;
}

PuntoTelegram default_bot_api() { return default_outlets().telegram; }

}  // namespace alertas
