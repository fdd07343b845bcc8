#pragma once
// One alert out by Telegram and by e-mail, and the register that lets the
// same message reach the user at most once a day.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "alertas/ajustes_alertas.h"
#include "alertas/telegram.h"

namespace alertas {

// One send, Telegram's or the mail server's, gives up after this long.
inline constexpr std::chrono::seconds kLimiteEnvio{15};

// The message trimmed of Unicode white space, BLAKE3, first 16 bytes in hex.
std::string alert_fingerprint(std::string_view mensaje);
// Today's local date, YYYY-MM-DD.
std::string today_text();

using SentAlertLog = std::map<std::string, std::string>;  // fingerprint -> date

// The messages neither sent today by the log nor already seen in this run;
// every fingerprint is added to `vistas`.
std::vector<std::string> unsent_alerts(const std::vector<std::string>& mensajes, const SentAlertLog& registro,
                                       std::string_view hoy, std::vector<std::string>& vistas);
SentAlertLog load_sent_alert_log(std::string_view carpeta_datos);
// Only today's entries stay, each sent message is set to today; a failed
// write is ignored.
void record_sent_alerts(std::string_view carpeta_datos, SentAlertLog registro, std::string_view hoy,
                        const std::vector<std::string>& enviados);
std::string serialize_sent_alert_log(const SentAlertLog& registro);

// "Quorvane: <title>", an empty line, one "• <message>" line each, no final line feed.
std::string alert_body(std::string_view titulo, const std::vector<std::string>& mensajes);

struct AlertChannelResult {
  std::string canal;  // "telegram" or "correo"
  bool ok = false;
  std::string error;
};
nlohmann::ordered_json to_json(const AlertChannelResult& r);

// Where the alerts go out: the Bot API and the CA for the mail server's TLS
// (empty: the system's). Build settings; the tests' program links its own.
struct Salidas {
  PuntoTelegram telegram;
  std::string autoridad_correo;
};
Salidas default_outlets();

// Telegram first, then e-mail, one entry per channel that is on.
std::vector<AlertChannelResult> send_alert(std::string_view carpeta_datos, const AlertSettings& a,
                                           std::string_view asunto, std::string_view texto,
                                           const Salidas& salidas = default_outlets());

// The scheduled run's alert step: the messages not yet sent today (in order,
// repeats once) go out as one alert titled "Quorvane: <title>"; the register
// is rewritten only when a channel succeeded. Nothing left: nothing is sent.
std::vector<AlertChannelResult> send_new_alerts(std::string_view carpeta_datos, const AlertSettings& a,
                                                std::string_view titulo, const std::vector<std::string>& mensajes,
                                                const Salidas& salidas = default_outlets());

// The channels alone, as send_alert runs them (secret read from the folder).
AlertChannelResult send_telegram(std::string_view carpeta_datos, const AlertSettings& a, std::string_view texto,
                                 const PuntoTelegram& punto);
AlertChannelResult send_mail(std::string_view carpeta_datos, const AlertSettings& a, std::string_view asunto,
                             std::string_view texto, const std::string& autoridad);

// The message before libcurl frames it: the top headers ("Name: value", a
// long value folded with CR LF and a space), the one text/plain part's
// transfer encoding and its text with CR LF line ends.
struct MensajeCorreo {
  std::vector<std::string> cabeceras;
  std::string_view codificacion;
  std::string cuerpo;
};
// Nothing when it cannot be built (text or subject not UTF-8).
std::optional<MensajeCorreo> build_mail_message(std::string_view de, std::string_view para, std::string_view asunto,
                                                std::string_view texto);
// "quoted-printable", or "base64" when more than a third of the bytes are
// neither printable ASCII nor tab.
std::string_view mail_transfer_encoding(std::string_view texto);

}  // namespace alertas
