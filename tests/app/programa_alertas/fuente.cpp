// The program with its alerts sent to a test's loopback servers: the Bot API
// address and the CA both servers' certificates come from are read from
// QUORVANE_PRUEBA_BOT and QUORVANE_PRUEBA_CA. Only this test build reads
// them; the shipped program takes its outlets from its build settings alone.
#include "alertas/envio.h"
#include "win/entorno.h"

namespace alertas {

PuntoTelegram default_bot_api() {
  return {win::GetEnvironmentVariableW("QUORVANE_PRUEBA_BOT").value_or("https://127.0.0.1:9"),
          win::GetEnvironmentVariableW("QUORVANE_PRUEBA_CA").value_or("")};
}

Salidas default_outlets() { return {default_bot_api(), win::GetEnvironmentVariableW("QUORVANE_PRUEBA_CA").value_or("")}; }

}  // namespace alertas
