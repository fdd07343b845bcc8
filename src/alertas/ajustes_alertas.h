#pragma once
// alertas.json: where the alerts go and which kinds go out. It holds no
// secret: the token and the password live in secretos.json.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace alertas {

struct AlertSettings {
  bool telegram = false;
  std::string telegram_chat;
  bool correo = false;
  std::string smtp_servidor;
  std::uint16_t smtp_puerto = 587;
  std::string smtp_usuario;
  std::string smtp_para;
  bool avisar_salud = true;
  bool avisar_espacio = true;
  bool avisar_calor = true;
  bool avisar_crecimiento = false;
  bool operator==(const AlertSettings&) const = default;
};

struct AlertSettingsView {
  AlertSettings config;
  bool hay_token = false;
  bool hay_clave = false;
  std::string guardado;  // "dpapi", "llavero", "archivo" or empty
};

// The record from a parsed object: a missing key takes its default, an
// unknown key is skipped, a wrong type fails (with *error naming the key).
std::optional<AlertSettings> alert_settings_from_json(const nlohmann::json& valor, std::string* error = nullptr);
// The file's text by the same rules, a repeated key or trailing text failing too.
std::optional<AlertSettings> parse_alert_settings(std::string_view texto);
// alertas.json of the folder, or the defaults on any problem. Never writes.
AlertSettings load_alert_settings(std::string_view carpeta_datos);

nlohmann::ordered_json to_json(const AlertSettings& a);
nlohmann::ordered_json to_json(const AlertSettingsView& v);
// Two-space indentation, keys in the record's order, UTF-8 unescaped, no final line break.
std::string serialize_alert_settings(const AlertSettings& a);

AlertSettingsView read_alert_settings_view(std::string_view carpeta_datos);

// The checks, then the token, the password and alertas.json, in that order.
// token / clave: nothing leaves the stored one as it is.
std::variant<AlertSettingsView, std::string> save_alert_settings(std::string_view carpeta_datos, AlertSettings a,
                                                                 std::optional<std::string> token,
                                                                 std::optional<std::string> clave);

// The chat rule: "@" and 4 to 64 letters, digits or "_" (5 to 65 bytes in
// all), or an optional "-" and 1 to 20 digits.
bool valid_chat(std::string_view chat);
// The server rule: 1 to 253 bytes of ASCII letters, digits, "-", ".", ":", "[", "]".
bool valid_server(std::string_view servidor);
// The refusal naming the first text field that holds a line break or another
// control character (each ends up in a mail header or a protocol line);
// `solo_correo` looks at the mail's fields alone.
std::optional<std::string> control_character_refusal(const AlertSettings& a, bool solo_correo = false);
// A mail user with "@" is the sender's address: one that does not parse.
std::string invalid_sender_message();

}  // namespace alertas
