#include "alertas/asistente.h"

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "alertas/ajustes_alertas.h"
#include "alertas/secretos.h"
#include "alertas/texto.h"
#include "idioma/idioma.h"
#include "plataforma/texto.h"

namespace alertas {
namespace {

// The chat's id as decimal text, when it is a JSON integer within signed 64 bits.
std::optional<std::string> chat_id(const nlohmann::json& chat) {
  const auto id = chat.find("id");
  if (id == chat.end() || !id->is_number_integer()) return std::nullopt;
  if (id->is_number_unsigned()) {
    const auto u = id->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return std::to_string(u);
  }
  return std::to_string(id->get<std::int64_t>());
}

std::string text_member(const nlohmann::json& o, const char* clave) {
  const auto v = o.find(clave);
  return v != o.end() && v->is_string() ? v->get<std::string>() : std::string();
}

// The title as sent, else the first and last names, else "@" + username.
std::string chat_name(const nlohmann::json& chat) {
  if (const auto t = chat.find("title"); t != chat.end() && t->is_string()) return t->get<std::string>();
  std::string nombre(
      plataforma::trim_unicode_space(text_member(chat, "first_name") + " " + text_member(chat, "last_name")));
  if (nombre.empty())
    if (const auto u = chat.find("username"); u != chat.end() && u->is_string()) nombre = "@" + u->get<std::string>();
  return nombre;
}

struct Borrado {
  std::string& s;
  ~Borrado() { sodium_memzero(s.data(), s.size()); }
};

}  // namespace

nlohmann::ordered_json to_json(const TelegramChat& c) { return {{"id", c.id}, {"nombre", c.nombre}, {"tipo", c.tipo}}; }

std::vector<TelegramChat> chats_from_updates(const nlohmann::json& resultado) {
  std::vector<TelegramChat> r;
  if (!resultado.is_array()) return r;
  static constexpr const char* kMiembros[] = {"message", "edited_message", "channel_post", "edited_channel_post",
                                              "my_chat_member"};
  for (auto u = resultado.rbegin(); u != resultado.rend(); ++u) {
    if (!u->is_object()) continue;
    for (const char* m : kMiembros) {
      const auto miembro = u->find(m);
      if (miembro == u->end() || !miembro->is_object()) continue;
      const auto chat = miembro->find("chat");
      if (chat == miembro->end() || !chat->is_object()) continue;
      auto id = chat_id(*chat);
      if (!id) continue;
      if (std::any_of(r.begin(), r.end(), [&](const TelegramChat& c) { return c.id == *id; })) continue;
      r.push_back({std::move(*id), clean_reply_text(chat_name(*chat), 80), text_member(*chat, "type")});
    }
  }
  return r;
}

std::variant<std::vector<TelegramChat>, std::string> find_telegram_chats(std::string_view carpeta_datos,
                                                                         std::string token,
                                                                         const PuntoTelegram& punto) {
  const Borrado borrar_dado{token};
  std::string usado(plataforma::trim_unicode_space(token));
  const Borrado borrar_usado{usado};
  if (usado.empty()) {
    auto guardado = read_secret(carpeta_datos, kSecretoToken);
    if (!guardado) return missing_token_message();
    usado = std::move(*guardado);
  }
  // No body and no offset: nothing is confirmed, a later search sees the same updates.
  auto respuesta = telegram_call(usado, "getUpdates", std::nullopt, punto);
  if (auto* e = std::get_if<std::string>(&respuesta)) return std::move(*e);
  auto chats = chats_from_updates(std::get<nlohmann::json>(respuesta));
  if (chats.empty())
    return idioma::pick_language_text(
        "Tu bot todavía no recibió ningún mensaje: ábrelo en Telegram, mándale \"hola\" y vuelve a tocar \"Buscar mi chat\".",
        "Your bot hasn't received any message yet: open it in Telegram, send it \"hi\" and tap \"Find my chat\" again.");
  return chats;
}

std::variant<std::vector<AlertChannelResult>, std::string> send_test_alert(std::string_view carpeta_datos,
                                                                           const Salidas& salidas) {
  const auto a = load_alert_settings(carpeta_datos);
  if (!a.telegram && !a.correo)
    return idioma::pick_language_text("Primero activa Telegram o el correo y guarda.",
                                      "First turn on Telegram or email and save.");
  const std::string titulo = idioma::pick_language_text("Prueba de alertas", "Alerts test");
  const std::string texto =
      alert_body(titulo, {idioma::pick_language_text("Si te llegó esto, las alertas de Quorvane funcionan.",
                                                     "If you got this, Quorvane alerts work.")});
  return send_alert(carpeta_datos, a, "Quorvane: " + titulo, texto, salidas);
}

}  // namespace alertas
