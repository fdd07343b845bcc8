/*
 * Makes one HTTPS call to the bot API and turns the outcome into JSON or a message for the user.
 * telegram_call checks the token's shape, sends the request with libcurl and gathers the body
 * through al_recibir; judge_bot_reply then decides from that body alone. Failed transfers,
 * oversized replies and bodies that are not UTF-8 share one "couldn't connect" message. The token
 * travels in the address, so that string and the sent body are wiped once the transfer ends.
 */
#include "alertas/telegram.h"

#include <curl/curl.h>
#include <sodium.h>

#include <memory>

#include "alertas/costuras.h"
#include "alertas/texto.h"
#include "idioma/idioma.h"
#include "lib/traza.h"

namespace alertas {
namespace {

// 8,388,608 bytes, the most that one reply may take up in memory.
constexpr std::size_t kMaxRespuesta = 8u << 20;

// Explicit ASCII ranges, so the locale has no say and bytes above 0x7F are refused.
bool token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::string no_connection() {
  return idioma::pick_language_text("No se pudo conectar con Telegram. Revisa la conexión a internet.",
                                    "Couldn't connect to Telegram. Check the internet connection.");
}

struct Recibido {
  std::string datos;
  bool excedido = false;
};

// libcurl's write callback, called once per chunk with `u` from CURLOPT_WRITEDATA. Returning fewer
// bytes than were offered makes libcurl abort the transfer with a write error, which is how an
// oversized reply is cut short.
size_t al_recibir(char* p, size_t t, size_t n, void* u) {
  auto* r = static_cast<Recibido*>(u);
  if (r->datos.size() + t * n > kMaxRespuesta) {
    r->excedido = true;
    return 0;
  }
  r->datos.append(p, t * n);
  return t * n;
}

}  // namespace

// Splits at the first colon; a second one lands in `secreto`, where token_char refuses it. The
// accepted characters need no URL escaping, which lets telegram_call put the token into the path
// as it is.
bool looks_like_bot_token(std::string_view texto) {
  const auto dos_puntos = texto.find(':');
  if (dos_puntos == std::string_view::npos) return false;
  const auto numero = texto.substr(0, dos_puntos);
  const auto secreto = texto.substr(dos_puntos + 1);
  if (numero.size() < 3 || numero.size() > 15 || secreto.size() < 20 || secreto.size() > 80) return false;
  for (char c : numero)
    if (c < '0' || c > '9') return false;
  for (char c : secreto)
    if (!token_char(c)) return false;
  return true;
}

std::string token_shape_message() {
  return idioma::pick_language_text("Ese no parece un token de bot de Telegram: es algo como 123456789:AAE…",
                                    "That doesn't look like a Telegram bot token: it's something like 123456789:AAE…");
}

std::string missing_token_message() {
  return idioma::pick_language_text("Falta el token del bot de Telegram.", "The Telegram bot token is missing.");
}

// Success needs a boolean `ok` that is true: {"ok":true} alone gives a JSON null, while
// {"ok":false,"error_code":401} gives the token message.
std::variant<nlohmann::json, std::string> judge_bot_reply(std::string_view cuerpo) {
  if (!utf8_valid(cuerpo)) return no_connection();
  // With the last argument false, malformed text gives a discarded value instead of an exception.
  const auto j = nlohmann::json::parse(cuerpo, nullptr, false);
  if (j.is_discarded())
    return idioma::pick_language_text("Telegram respondió algo que no se entiende.",
                                      "Telegram sent a reply that can't be read.");
  if (j.is_object()) {
    const auto ok = j.find("ok");
    if (ok != j.end() && ok->is_boolean() && ok->get<bool>()) {
      const auto r = j.find("result");
      return r == j.end() ? nlohmann::json(nullptr) : *r;
    }
  }
  // A missing field or one of the wrong type leaves these defaults, so a reply that is an array,
  // say, falls through to the general message at the end.
  std::int64_t codigo = 0;
  std::string descripcion;
  if (j.is_object()) {
    if (const auto c = j.find("error_code"); c != j.end() && c->is_number_integer()) codigo = c->get<std::int64_t>();
    if (const auto d = j.find("description"); d != j.end() && d->is_string()) descripcion = d->get<std::string>();
  }
  // The token is part of the path, so a wrong one can also come back as 404.
  if (codigo == 401 || codigo == 404)
    return idioma::pick_language_text("Telegram no aceptó el token del bot: revísalo.",
                                      "Telegram didn't accept the bot token: check it.");
  // Matched by its text whatever the code, since Telegram sends it under the general code 400.
  if (descripcion.find("chat not found") != std::string::npos)
    return idioma::pick_language_text(
        "Telegram no encuentra ese chat: mándale un mensaje a tu bot y toca \"Buscar mi chat\".",
        "Telegram can't find that chat: send your bot a message and tap \"Find my chat\".");
  if (codigo == 403)
    return idioma::pick_language_text("Tu bot no puede escribir en ese chat (¿lo bloqueaste?).",
                                      "Your bot can't write to that chat (did you block it?).");
  if (codigo == 409)
    return idioma::pick_language_text(
        "Ese bot ya lo usa otro programa (tiene un webhook): usa un bot nuevo para Quorvane.",
        "Another program already uses that bot (it has a webhook): use a new bot for Quorvane.");
  // The description is the server's own text, so it loses its control characters and all past 200
  // characters before it is shown.
  return idioma::fill_text_placeholders("Telegram respondió: {error}", "Telegram replied: {error}",
                                        {{"error", clean_reply_text(descripcion, 200)}});
}

// Blocks the calling thread until a reply, a failure or the send limit. `metodo` goes into the
// path unescaped, so it must be a plain method name.
std::variant<nlohmann::json, std::string> telegram_call(std::string_view token, std::string_view metodo,
                                                        const std::optional<nlohmann::json>& cuerpo,
                                                        const PuntoTelegram& punto) {
  if (!looks_like_bot_token(token)) return token_shape_message();
  // Runs once, on the first call with a well-shaped token, even if several threads arrive
  // together. A failure is remembered, and later calls then report no connection.
  static const bool iniciado = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!iniciado) return no_connection();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> c(curl_easy_init(), curl_easy_cleanup);
  if (!c) return no_connection();
  CURL* h = c.get();
  // The token is in the path: the address is never traced nor kept in an error text.
  std::string direccion = punto.base + "/bot" + std::string(token) + "/" + std::string(metodo);
  std::string enviado;
  Recibido recibido;
  curl_slist* cabeceras = nullptr;
  curl_easy_setopt(h, CURLOPT_URL, direccion.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  // A redirect comes back as the reply itself, so the request is not repeated at an address the
  // server names.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its timeouts, which is needed in a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Covers the whole transfer, connecting included. libcurl reads 0 as no limit.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, costuras::send_limit_ms());
  curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, al_recibir);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &recibido);
  if (!punto.autoridad.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, punto.autoridad.c_str());
  if (cuerpo) {
    enviado = cuerpo->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    cabeceras = curl_slist_append(cabeceras, "Content-Type: application/json");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, cabeceras);
    // libcurl keeps only this pointer, not a copy, so `enviado` must stay alive and unchanged
    // until the transfer ends.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, enviado.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(enviado.size()));
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  const CURLcode r = curl_easy_perform(h);
  // The header list is not copied either, so it is freed only after the transfer. A GET leaves it
  // null, which this call accepts.
  curl_slist_free_all(cabeceras);
  sodium_memzero(direccion.data(), direccion.size());
  sodium_memzero(enviado.data(), enviado.size());
  if (r != CURLE_OK || recibido.excedido) {
    // curl_easy_strerror gives a fixed text for each code, without the address.
    lib::trace("alertas", std::string("Telegram: ") + curl_easy_strerror(r));
    return no_connection();
  }
  // CURLOPT_FAILONERROR is not set, so a 4xx reply is still CURLE_OK and its body is judged here.
  return judge_bot_reply(recibido.datos);
}

}  // namespace alertas
