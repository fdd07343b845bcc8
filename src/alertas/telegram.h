#pragma once
// The Telegram Bot API: one call (`telegram_call`) and the token's shape.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace alertas {

// 3 to 15 ASCII digits, one colon, 20 to 80 ASCII letters, digits, "_" or "-".
bool looks_like_bot_token(std::string_view texto);
// The token-shape message, with a fixed sample (never letters of what was typed).
std::string token_shape_message();
// "Falta el token del bot de Telegram." in the user's language.
std::string missing_token_message();

// Where the Bot API is: the base address ("https://host") and a CA file for
// its TLS (empty: the system's). A build setting; tests link a loopback one.
struct PuntoTelegram {
  std::string base;
  std::string autoridad;
};
PuntoTelegram default_bot_api();

// POST with a JSON body, GET without one. The reply's `result` (null when
// absent), or the text in the user's language.
std::variant<nlohmann::json, std::string> telegram_call(std::string_view token, std::string_view metodo,
                                                        const std::optional<nlohmann::json>& cuerpo,
                                                        const PuntoTelegram& punto = default_bot_api());

// How a reply body is judged (the HTTP status plays no part).
std::variant<nlohmann::json, std::string> judge_bot_reply(std::string_view cuerpo);

}  // namespace alertas
