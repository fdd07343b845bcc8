#include "comandos/alertas.h"

#include "alertas/ajustes_alertas.h"

namespace comandos {

Respuesta alertas_leer(Estado& estado) {
  return Respuesta::exito(alertas::to_json(alertas::read_alert_settings_view(estado.carpeta_datos)));
}

Respuesta alertas_guardar(Estado& estado, const nlohmann::json& config, std::optional<std::string> token,
                          std::optional<std::string> clave) {
  std::string razon;
  const auto a = alertas::alert_settings_from_json(config, &razon);
  if (!a) return Respuesta::fallo("invalid args `config` for command `alertas_guardar`: " + razon);
  auto r = alertas::save_alert_settings(estado.carpeta_datos, *a, std::move(token), std::move(clave));
  if (auto* e = std::get_if<std::string>(&r)) return Respuesta::fallo(std::move(*e));
  return Respuesta::exito(alertas::to_json(std::get<alertas::AlertSettingsView>(r)));
}

}  // namespace comandos
