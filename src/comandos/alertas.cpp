/*
 * Connects the alert commands to the alerts module: each handler passes the data folder on and
 * turns the result into a JSON answer. Saving, searching chats and testing return either a value
 * or an error text, so the text is tested for first and becomes the failed answer.
 */
#include "comandos/alertas.h"

#include "alertas/ajustes_alertas.h"
#include "alertas/asistente.h"

namespace comandos {

Respuesta alertas_leer(Estado& estado) {
  return Respuesta::exito(alertas::to_json(alertas::read_alert_settings_view(estado.carpeta_datos)));
}

Respuesta alertas_guardar(Estado& estado, const nlohmann::json& config, std::optional<std::string> token,
                          std::optional<std::string> clave) {
  std::string razon;
  const auto a = alertas::alert_settings_from_json(config, &razon);
  // Nothing is saved when the record does not parse; the reason found by the parser goes into the
  // answer.
  if (!a) return Respuesta::fallo("invalid args `config` for command `alertas_guardar`: " + razon);
  auto r = alertas::save_alert_settings(estado.carpeta_datos, *a, std::move(token), std::move(clave));
  if (auto* e = std::get_if<std::string>(&r)) return Respuesta::fallo(std::move(*e));
  return Respuesta::exito(alertas::to_json(std::get<alertas::AlertSettingsView>(r)));
}

Respuesta alertas_buscar_chat(Estado& estado, std::optional<std::string> token) {
  // An absent token is passed on as an empty one, so both take the same path.
  auto r = alertas::find_telegram_chats(estado.carpeta_datos, token.value_or(std::string()));
  if (auto* e = std::get_if<std::string>(&r)) return Respuesta::fallo(std::move(*e));
  auto lista = nlohmann::ordered_json::array();
  for (const auto& c : std::get<std::vector<alertas::TelegramChat>>(r)) lista.push_back(alertas::to_json(c));
  return Respuesta::exito(std::move(lista));
}

Respuesta alertas_probar(Estado& estado) {
  auto r = alertas::send_test_alert(estado.carpeta_datos);
  if (auto* e = std::get_if<std::string>(&r)) return Respuesta::fallo(std::move(*e));
  auto lista = nlohmann::ordered_json::array();
  for (const auto& c : std::get<std::vector<alertas::AlertChannelResult>>(r)) lista.push_back(alertas::to_json(c));
  return Respuesta::exito(std::move(lista));
}

}  // namespace comandos
