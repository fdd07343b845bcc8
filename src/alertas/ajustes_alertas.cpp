#include "alertas/ajustes_alertas.h"

#include <array>
#include <mutex>

#include <sodium.h>

#include "alertas/archivo.h"
#include "alertas/direccion.h"
#include "alertas/secretos.h"
#include "alertas/telegram.h"
#include "idioma/idioma.h"
#include "lib/archivo_datos.h"
#include "lib/carpeta_datos.h"
#include "lib/json_estricto.h"
#include "plataforma/texto.h"

namespace alertas {
namespace {

constexpr std::string_view kArchivo = "alertas.json";
constexpr std::uint64_t kMaxBytes = 1 << 20;

enum class Tipo { booleano, texto, puerto };
struct Campo {
  std::string_view nombre;
  Tipo tipo;
  bool AlertSettings::*b = nullptr;
  std::string AlertSettings::*t = nullptr;
};
const std::array<Campo, 11> kCampos{{
    {"telegram", Tipo::booleano, &AlertSettings::telegram},
    {"telegram_chat", Tipo::texto, nullptr, &AlertSettings::telegram_chat},
    {"correo", Tipo::booleano, &AlertSettings::correo},
    {"smtp_servidor", Tipo::texto, nullptr, &AlertSettings::smtp_servidor},
    {"smtp_puerto", Tipo::puerto},
    {"smtp_usuario", Tipo::texto, nullptr, &AlertSettings::smtp_usuario},
    {"smtp_para", Tipo::texto, nullptr, &AlertSettings::smtp_para},
    {"avisar_salud", Tipo::booleano, &AlertSettings::avisar_salud},
    {"avisar_espacio", Tipo::booleano, &AlertSettings::avisar_espacio},
    {"avisar_calor", Tipo::booleano, &AlertSettings::avisar_calor},
    {"avisar_crecimiento", Tipo::booleano, &AlertSettings::avisar_crecimiento},
}};

bool known_key(std::string_view k) {
  for (const auto& c : kCampos)
    if (c.nombre == k) return true;
  return false;
}

// Two saves in this process would share secretos.json.nuevo.
std::mutex mutex_guardar;

std::string trimmed(std::string_view s) { return std::string(plataforma::trim_unicode_space(s)); }

bool digits(std::string_view s, std::size_t min, std::size_t max) {
  if (s.size() < min || s.size() > max) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The given secrets are wiped when the save is done with them.
struct Borrado {
  std::optional<std::string>& s;
  ~Borrado() {
    if (s) sodium_memzero(s->data(), s->size());
  }
};

}  // namespace

std::optional<AlertSettings> alert_settings_from_json(const nlohmann::json& valor, std::string* error) {
  auto mal = [&](std::string_view clave) -> std::optional<AlertSettings> {
    if (error) *error = "wrong type for " + std::string(clave);
    return std::nullopt;
  };
  if (!valor.is_object()) return mal("config");
  AlertSettings a;
  for (const auto& c : kCampos) {
    const auto it = valor.find(std::string(c.nombre));
    if (it == valor.end()) continue;
    switch (c.tipo) {
      case Tipo::booleano:
        if (!it->is_boolean()) return mal(c.nombre);
        a.*c.b = it->get<bool>();
        break;
      case Tipo::texto:
        if (!it->is_string()) return mal(c.nombre);
        a.*c.t = it->get<std::string>();
        break;
      case Tipo::puerto:
        // A whole number written without fraction or exponent: the parser
        // makes 587.0 and 5e2 floating point, which fail here.
        if (!(it->is_number_unsigned() || it->is_number_integer()) || it->is_number_float()) return mal(c.nombre);
        if (it->is_number_integer() && !it->is_number_unsigned() && it->get<std::int64_t>() < 0) return mal(c.nombre);
        if (it->get<std::uint64_t>() > 65535) return mal(c.nombre);
        a.smtp_puerto = static_cast<std::uint16_t>(it->get<std::uint64_t>());
        break;
    }
  }
  return a;
}

std::optional<AlertSettings> parse_alert_settings(std::string_view texto) {
  const auto j = lib::parse_json_strict(
      texto, [](std::size_t nivel, std::string_view clave) { return nivel == 1 && known_key(clave); });
  if (!j) return std::nullopt;
  return alert_settings_from_json(*j);
}

AlertSettings load_alert_settings(std::string_view carpeta_datos) {
  const auto texto = read_alert_file(lib::join_path(carpeta_datos, kArchivo), kMaxBytes);
  if (!texto) return {};
  return parse_alert_settings(*texto).value_or(AlertSettings{});
}

nlohmann::ordered_json to_json(const AlertSettings& a) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& c : kCampos) {
    const std::string k(c.nombre);
    switch (c.tipo) {
      case Tipo::booleano:
        j[k] = a.*c.b;
        break;
      case Tipo::texto:
        j[k] = a.*c.t;
        break;
      case Tipo::puerto:
        j[k] = a.smtp_puerto;
        break;
    }
  }
  return j;
}

nlohmann::ordered_json to_json(const AlertSettingsView& v) {
  return {
      {"config", to_json(v.config)}, {"hay_token", v.hay_token}, {"hay_clave", v.hay_clave}, {"guardado", v.guardado}};
}

std::string serialize_alert_settings(const AlertSettings& a) {
  return to_json(a).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

AlertSettingsView read_alert_settings_view(std::string_view carpeta_datos) {
  AlertSettingsView v;
  v.config = load_alert_settings(carpeta_datos);
  // One read of secretos.json for both names, so the two flags agree.
  const auto mapa = load_secrets_file(carpeta_datos);
  const auto token = mapa.find(kSecretoToken);
  const auto clave = mapa.find(kSecretoClave);
  v.hay_token = token != mapa.end();
  v.hay_clave = clave != mapa.end();
  if ((v.hay_token && token->second.metodo == "archivo") || (v.hay_clave && clave->second.metodo == "archivo"))
    v.guardado = "archivo";
  else if (v.hay_token) v.guardado = token->second.metodo;
  else if (v.hay_clave) v.guardado = clave->second.metodo;
  return v;
}

bool valid_chat(std::string_view chat) {
  if (chat.empty()) return false;
  if (chat.front() == '@') {
    if (chat.size() < 5 || chat.size() > 65) return false;
    for (char c : chat.substr(1))
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
  }
  if (chat.front() == '-') chat.remove_prefix(1);
  return digits(chat, 1, 20);
}

bool valid_server(std::string_view s) {
  if (s.empty() || s.size() > 253) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          std::string_view("-.:[]").find(c) != std::string_view::npos))
      return false;
  return true;
}

std::optional<std::string> control_character_refusal(const AlertSettings& a, bool solo_correo) {
  struct Campo {
    const std::string& valor;
    std::string_view es, en;
  };
  const Campo campos[] = {{a.telegram_chat, "El chat de Telegram", "The Telegram chat"},
                          {a.smtp_servidor, "El servidor de correo", "The mail server"},
                          {a.smtp_usuario, "El usuario del correo", "The mail user"},
                          {a.smtp_para, "La dirección \"Para\"", "The \"To\" address"}};
  // The Telegram chat is the first: a mail's check leaves it to its channel.
  for (std::size_t k = solo_correo ? 1 : 0; k < std::size(campos); ++k)
    for (unsigned char ch : campos[k].valor)
      if (ch < 0x20 || ch == 0x7f)
        return idioma::fill_text_placeholders("{campo} no puede tener saltos de línea ni otros caracteres de control.",
                                              "{campo} can't hold line breaks or other control characters.",
                                              {{"campo", idioma::pick_language_text(campos[k].es, campos[k].en)}});
  return std::nullopt;
}

std::string invalid_sender_message() {
  return idioma::pick_language_text(
      "El usuario del correo tiene \"@\" pero no es un correo válido: se usa como remitente.",
      "The mail user has \"@\" but isn't a valid email: it's used as the sender.");
}

std::variant<AlertSettingsView, std::string> save_alert_settings(std::string_view carpeta_datos, AlertSettings a,
                                                                 std::optional<std::string> token,
                                                                 std::optional<std::string> clave) {
  std::lock_guard cerrojo(mutex_guardar);
  const Borrado borrar_token{token}, borrar_clave{clave};
  if (token) {
    *token = trimmed(*token);
    if (!token->empty() && !looks_like_bot_token(*token)) return token_shape_message();
  }
  a.telegram_chat = trimmed(a.telegram_chat);
  a.smtp_servidor = trimmed(a.smtp_servidor);
  a.smtp_usuario = trimmed(a.smtp_usuario);
  a.smtp_para = trimmed(a.smtp_para);
  if (auto e = control_character_refusal(a)) return *e;
  const bool habra_token = token ? !token->empty() : stored_secret_method(carpeta_datos, kSecretoToken).has_value();
  const bool habra_clave = clave ? !clave->empty() : stored_secret_method(carpeta_datos, kSecretoClave).has_value();
  if (a.telegram) {
    if (!habra_token) return missing_token_message();
    if (!valid_chat(a.telegram_chat))
      return idioma::pick_language_text(
          "Falta el chat de Telegram: mándale un mensaje a tu bot y toca \"Buscar mi chat\".",
          "The Telegram chat is missing: send your bot a message and tap \"Find my chat\".");
  }
  if (a.correo) {
    if (!valid_server(a.smtp_servidor))
      return idioma::pick_language_text("Escribe el servidor de correo (por ejemplo, smtp.gmail.com).",
                                        "Enter the mail server (for example, smtp.gmail.com).");
    if (a.smtp_puerto == 0)
      return idioma::pick_language_text("El puerto del servidor de correo no es válido.",
                                        "The mail server port isn't valid.");
    if (a.smtp_usuario.empty() || !habra_clave)
      return idioma::pick_language_text("Faltan el usuario o la contraseña del correo.",
                                        "The mail user or password is missing.");
    if (a.smtp_usuario.find('@') != std::string::npos && !parse_mail_address(a.smtp_usuario))
      return invalid_sender_message();
    if (!parse_mail_address(a.smtp_para))
      return idioma::pick_language_text("La dirección \"Para\" no es un correo válido.",
                                        "The \"To\" address isn't a valid email.");
  }
  if (token) {
    if (auto e = protect_secret_dpapi(carpeta_datos, kSecretoToken, *token)) return *e;
  }
  if (clave) {
    if (auto e = protect_secret_dpapi(carpeta_datos, kSecretoClave, *clave)) return *e;
  }
  if (const auto e = lib::write_data_file(lib::join_path(carpeta_datos, kArchivo), serialize_alert_settings(a)))
    return win::format_os_error(e);
  return read_alert_settings_view(carpeta_datos);
}

}  // namespace alertas
