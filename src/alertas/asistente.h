#pragma once
// What helps the user set the alerts up: the chats that wrote to the bot
// (read from its pending updates, none confirmed) and a test alert on every
// channel saved as on. Neither touches the once-a-day register.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "alertas/envio.h"

namespace alertas {

struct TelegramChat {
  std::string id;      // the integer id in decimal, with its sign
  std::string nombre;  // at most 80 characters, no control characters; may be empty
  std::string tipo;    // Telegram's chat type as sent, or empty
  bool operator==(const TelegramChat&) const = default;
};
nlohmann::ordered_json to_json(const TelegramChat& c);

// The chats of a getUpdates result, newest update first, one entry per chat.
std::vector<TelegramChat> chats_from_updates(const nlohmann::json& resultado);

// `token` blank or absent: the stored one. The chats, or the text to show.
std::variant<std::vector<TelegramChat>, std::string> find_telegram_chats(
    std::string_view carpeta_datos, std::string token, const PuntoTelegram& punto = default_bot_api());

// "Prueba de alertas" by send_alert on the saved settings: one entry per
// channel on, or the text when no channel is on.
std::variant<std::vector<AlertChannelResult>, std::string> send_test_alert(std::string_view carpeta_datos,
                                                                           const Salidas& salidas = default_outlets());

}  // namespace alertas
