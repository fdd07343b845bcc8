/*
 * Sends alerts through the channels that are on and remembers by fingerprint which messages went
 * out today. A scheduled run loads the register, filters the messages against it, joins the
 * remaining ones into one body, sends that and then rewrites the register. The register is a JSON
 * object of fingerprint to date, and one that can't be read counts as empty, so the failure leads
 * to a repeated alert and not to a lost one. Secrets are read for each send and wiped when it
 * ends.
 */
#include "alertas/envio.h"

#include <algorithm>
#include <cstdio>

#include <sodium.h>

#include "alertas/archivo.h"
#include "alertas/secretos.h"
#include "alertas/texto.h"
#include "idioma/idioma.h"
#include "lib/archivo_datos.h"
#include "lib/blake3.h"
#include "lib/carpeta_datos.h"
#include "lib/json_estricto.h"
#include "plataforma/texto.h"
#include "win/reloj.h"

namespace alertas {
namespace {

constexpr std::string_view kRegistro = "alertas-enviadas.json";
constexpr std::uint64_t kMaxBytes = 4u << 20;

// Must be declared after the secret it refers to, so that it runs while the string still exists.
struct Borrado {
  std::optional<std::string>& s;
  ~Borrado() {
    if (s) sodium_memzero(s->data(), s->size());
  }
};

}  // namespace

// Outer white space does not change the result, which is 32 hex digits, high half of each byte
// first. Changing the recipe would stop today's entries from matching, and their messages would go
// out again.
std::string alert_fingerprint(std::string_view mensaje) {
  const auto d = lib::blake3(plataforma::trim_unicode_space(mensaje));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string r;
  for (std::size_t i = 0; i < 16; ++i) {
    r += kHex[d[i] >> 4];
    r += kHex[d[i] & 15];
  }
  return r;
}

std::string today_text() {
  const auto t = win::GetLocalTime();
  char b[16];
  // The remainders bound each field's width, so the text always fits the buffer.
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", t.wYear % 10000, t.wMonth % 100, t.wDay % 100);
  return b;
}

std::vector<std::string> unsent_alerts(const std::vector<std::string>& mensajes, const SentAlertLog& registro,
                                       std::string_view hoy, std::vector<std::string>& vistas) {
  std::vector<std::string> r;
  for (const auto& m : mensajes) {
    auto huella = alert_fingerprint(m);
    const auto it = registro.find(huella);
    const bool retenido =
        (it != registro.end() && it->second == hoy) || std::find(vistas.begin(), vistas.end(), huella) != vistas.end();
    // Added after the search, or every message would find itself. Held messages are added too.
    // With B already sent today, A, B, A gives only A.
    vistas.push_back(std::move(huella));
    if (!retenido) r.push_back(m);
  }
  return r;
}

SentAlertLog load_sent_alert_log(std::string_view carpeta_datos) {
  const auto texto = read_alert_file(lib::join_path(carpeta_datos, kRegistro), kMaxBytes);
  if (!texto) return {};
  const auto j = lib::parse_json_strict(*texto, {});
  if (!j || !j->is_object()) return {};
  SentAlertLog r;
  for (const auto& [k, v] : j->items()) {
    // A single value that is not a string discards the whole register.
    if (!v.is_string()) return {};
    r.emplace(k, v.get<std::string>());
  }
  return r;
}

std::string serialize_sent_alert_log(const SentAlertLog& registro) {
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [k, v] : registro) j[k] = v;
  // Invalid UTF-8 is replaced instead of making dump throw.
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

void record_sent_alerts(std::string_view carpeta_datos, SentAlertLog registro, std::string_view hoy,
                        const std::vector<std::string>& enviados) {
  // Dropping other days' entries keeps the register from growing; a message sent yesterday may go
  // out again today.
  std::erase_if(registro, [&](const auto& e) { return e.second != hoy; });
  for (const auto& m : enviados) registro[alert_fingerprint(m)] = std::string(hoy);
  // Written whole under a temporary name: a torn file would read as empty and
  // send the day's messages again.
  (void)lib::write_data_file(lib::join_path(carpeta_datos, kRegistro), serialize_sent_alert_log(registro));
}

std::string alert_body(std::string_view titulo, const std::vector<std::string>& mensajes) {
  std::string r = "Quorvane: " + std::string(titulo) + "\n";
  for (const auto& m : mensajes) r += "\n\u2022 " + std::string(plataforma::trim_unicode_space(m));
  return r;
}

nlohmann::ordered_json to_json(const AlertChannelResult& r) {
  return {{"canal", r.canal}, {"ok", r.ok}, {"error", r.error}};
}

// A string in the answer is the error to show; the other alternative means success, and its
// content is not used.
AlertChannelResult send_telegram(std::string_view carpeta_datos, const AlertSettings& a, std::string_view texto,
                                 const PuntoTelegram& punto) {
  AlertChannelResult r{"telegram", false, {}};
  auto token = read_secret(carpeta_datos, kSecretoToken);
  const Borrado borrar{token};
  if (!token) {
    r.error = missing_token_message();
    return r;
  }
  nlohmann::json cuerpo = {{"chat_id", std::string(plataforma::trim_unicode_space(a.telegram_chat))},
                           {"text", cut_for_telegram(texto)},
                           {"disable_web_page_preview", true}};
  auto respuesta = telegram_call(*token, "sendMessage", cuerpo, punto);
  if (auto* e = std::get_if<std::string>(&respuesta)) {
    r.error = std::move(*e);
    return r;
  }
  r.ok = true;
  return r;
}

// The channels are independent: a failed Telegram send does not stop the mail.
std::vector<AlertChannelResult> send_alert(std::string_view carpeta_datos, const AlertSettings& a,
                                           std::string_view asunto, std::string_view texto, const Salidas& salidas) {
  std::vector<AlertChannelResult> r;
  if (a.telegram) r.push_back(send_telegram(carpeta_datos, a, texto, salidas.telegram));
  if (a.correo) r.push_back(send_mail(carpeta_datos, a, asunto, texto, salidas.autoridad_correo));
  return r;
}

std::vector<AlertChannelResult> send_new_alerts(std::string_view carpeta_datos, const AlertSettings& a,
                                                std::string_view titulo, const std::vector<std::string>& mensajes,
                                                const Salidas& salidas) {
  // Read once, so the filter and the register use the same date even if midnight passes during the
  // send.
  const std::string hoy = today_text();
  auto registro = load_sent_alert_log(carpeta_datos);
  std::vector<std::string> vistas;
  const auto nuevos = unsent_alerts(mensajes, registro, hoy, vistas);
  if (nuevos.empty()) return {};
  const std::string asunto = "Quorvane: " + std::string(titulo);
  auto r = send_alert(carpeta_datos, a, asunto, alert_body(titulo, nuevos), salidas);
  // One channel is enough to record the messages: if Telegram succeeds and the mail fails, the
  // mail is not tried again that day for them. If both fail, or none is on, nothing is written and
  // the next run finds them still unsent.
  if (std::any_of(r.begin(), r.end(), [](const auto& c) { return c.ok; }))
    record_sent_alerts(carpeta_datos, std::move(registro), hoy, nuevos);
  return r;
}

}  // namespace alertas
