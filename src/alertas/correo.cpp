// The e-mail channel: the message built and sent with libcurl's MIME and SMTP.
#include <curl/curl.h>
#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "alertas/costuras.h"
#include "alertas/direccion.h"
#include "alertas/envio.h"
#include "alertas/secretos.h"
#include "alertas/texto.h"
#include "idioma/idioma.h"
#include "lib/traza.h"
#include "plataforma/texto_windows.h"
#include "plataforma/texto.h"

namespace alertas {
namespace {

std::string invalid_address() {
  return idioma::pick_language_text("La dirección \"Para\" no es un correo válido.",
                                    "The \"To\" address isn't a valid email.");
}
// Also the answer to a timeout, a refused STARTTLS and a login with no shared mechanism, so the
// text stays general.
std::string no_connection() {
  return idioma::pick_language_text(
      "No se pudo conectar con el servidor de correo. Revisa el servidor, el puerto y la conexión a internet.",
      "Couldn't connect to the mail server. Check the server, the port and the internet connection.");
}

// Adds a CR only where a line feed lacks one, so "a\nb\r\nc" becomes "a\r\nb\r\nc" and existing
// pairs are not doubled. A lone CR passes unchanged.
std::string crlf(std::string_view s) {
  std::string r;
  r.reserve(s.size() + s.size() / 16);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) r += '\r';
    r += s[i];
  }
  return r;
}

// The server's replies, from what curl hands the debug hook as incoming
// header lines (replies only: nothing we sent is looked at).
struct Respuestas {
  // Holds the first 64 finished replies; later ones are dropped.
  std::vector<std::pair<long, std::string>> hechas;  // code, text (lines joined)
  // The reply still being received, emptied when its last line arrives.
  std::string abierta;
};
// Called by libcurl during curl_easy_perform, with `u` pointing to the Respuestas given as
// CURLOPT_DEBUGDATA, which must outlive the transfer. Each path returns 0, as libcurl requires of
// this hook.
int al_depurar(CURL*, curl_infotype tipo, char* d, size_t n, void* u) {
  if (tipo != CURLINFO_HEADER_IN) return 0;
  auto* r = static_cast<Respuestas*>(u);
  std::string_view linea(d, n);
  while (!linea.empty() && (linea.back() == '\n' || linea.back() == '\r')) linea.remove_suffix(1);
  if (linea.size() < 3) return 0;
  // Three digits, a separator, then the text: "250 OK" gives "OK", and a bare "250" gives nothing.
  const std::string_view texto = linea.size() > 4 ? linea.substr(4) : std::string_view{};
  // The size is tested before the append, so a reply can reach 2047 + 1 + 2048 = 4096 bytes and
  // then stops growing, however many lines the server sends.
  if (r->abierta.size() < 2048) {
    if (!r->abierta.empty()) r->abierta += ' ';
    r->abierta.append(texto.substr(0, 2048));
  }
  // "250-..." continues the reply, "250 ..." ends it.
  if (linea.size() >= 4 && linea[3] == '-') return 0;
  long codigo = 0;
  // "535" builds up as 5, 53, 535. A non-digit drops the value to -1000 and later digits leave it
  // negative, so a malformed line never matches a real code.
  for (char c : linea.substr(0, 3)) codigo = c >= '0' && c <= '9' ? codigo * 10 + (c - '0') : -1000;
  if (r->hechas.size() < 64) r->hechas.emplace_back(codigo, std::move(r->abierta));
  // Needed when the list is full too: nothing was moved out then, and the text would run into the
  // next reply.
  r->abierta.clear();
  return 0;
}

// The text of the last reply with that code (curl's QUIT may come after it).
std::string reply_text(const Respuestas& r, long codigo) {
  // Searched from the end, so the newest of several replies with the same code wins.
  for (auto it = r.hechas.rbegin(); it != r.hechas.rend(); ++it)
    if (it->first == codigo) return it->second;
  return {};
}

// "Subject: " and the subject: as it is when it is printable ASCII (folded
// at spaces), else RFC 2047 B words of whole characters, one per line, so a
// line break or a control character in it can never start a header.
std::string subject_header(std::string_view asunto) {
  // A subject containing "=?" is encoded even when it is plain ASCII, since a mail reader could
  // take it for an encoded word and decode it.
  bool plano = asunto.find("=?") == std::string_view::npos;
  for (unsigned char c : asunto) plano = plano && c >= 0x20 && c <= 0x7E;
  // Measures each run between spaces. Folding can only happen at a space, so a longer run sends
  // the whole subject to the encoded form.
  for (std::size_t i = 0, j = 0; plano && i < asunto.size(); i = j + 1) {
    j = std::min(asunto.find(' ', i), asunto.size());
    plano = j - i <= 900;  // every line stays well under SMTP's 1000
  }
  std::string r = "Subject: ";
  std::size_t linea = r.size();
  if (plano) {
    for (std::size_t i = 0; i < asunto.size();) {
      const std::size_t j = std::min(asunto.find(' ', i + 1), asunto.size());
      // The break goes before the space, which then opens the continuation line, so unfolding
      // gives the subject back unchanged. With 75 characters on the line, a 7-byte piece would
      // make 82, so it moves down and the count restarts at 7. A piece that is only a space never
      // folds, which avoids a line of nothing but white space.
      if (asunto[i] == ' ' && j - i > 1 && linea + (j - i) > 78) {
        r += "\r\n";
        linea = 0;
      }
      r.append(asunto.substr(i, j - i));
      linea += j - i;
      i = j;
    }
    return r;
  }
  // 42 bytes make 56 base64 characters: every line stays within 78.
  constexpr std::size_t kTrozo = 42;
  for (std::size_t i = 0; i < asunto.size();) {
    // The cut then moves back over UTF-8 continuation bytes: if a three-byte character starts at
    // offset 41, the cut at 42 falls inside it and becomes 41. Stopping at i + 1 guarantees that
    // the loop advances.
    std::size_t j = std::min(i + kTrozo, asunto.size());
    while (j < asunto.size() && j > i + 1 && (static_cast<unsigned char>(asunto[j]) & 0xC0) == 0x80) --j;
    std::string b64(sodium_base64_ENCODED_LEN(j - i, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(asunto.data() + i), j - i,
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length includes the final NUL, which must go before the text is joined to the
    // header.
    b64.resize(std::strlen(b64.c_str()));
    if (i > 0) r += "\r\n ";
    // The first line is the longest: 9 for "Subject: ", 10 for the opening mark, 56 of base64 and
    // 2 to close make 77.
    r += "=?UTF-8?B?" + b64 + "?=";
    i = j;
  }
  return r;
}

// RFC 5322's date in UTC, as "Fri, 18 Dec 2026 00:07:20 +0000".
std::string date_header(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // Fixed English names, because the mail date format requires them whatever language the user has
  // chosen.
  static constexpr const char* kDias[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMeses[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto s = floor<seconds>(t);
  // The day is floored first and the time of day is what remains, so `h` is never negative, even
  // before 1970.
  const auto d = floor<days>(s);
  const year_month_day f(d);
  const hh_mm_ss h(s - d);
  char b[64];
  // c_encoding counts from Sunday as 0, matching kDias; months count from 1, hence the
  // subtraction.
  std::snprintf(b, sizeof b, "Date: %s, %02u %s %04d %02d:%02d:%02d +0000", kDias[weekday(d).c_encoding()],
                static_cast<unsigned>(f.day()), kMeses[static_cast<unsigned>(f.month()) - 1],
                static_cast<int>(f.year()), static_cast<int>(h.hours().count()), static_cast<int>(h.minutes().count()),
                static_cast<int>(h.seconds().count()));
  return b;
}

// Claims every byte as consumed: a smaller count would make curl abort the transfer with a write
// error.
size_t descartar(char*, size_t t, size_t n, void*) { return t * n; }

// Expects a code from 400 to 599, which the caller has checked. 451 reads as transient and 550 as
// permanent; without reply text the message ends at "permanent error (550)".
std::string reply_error(long codigo, std::string_view texto) {
  std::string e = (codigo < 500 ? "transient error (" : "permanent error (") + std::to_string(codigo) + ")";
  // A reply's leading enhanced code stays part of its text.
  const std::string limpio = clean_reply_text(plataforma::trim_unicode_space(texto), 300);
  if (!limpio.empty()) e += ": " + limpio;
  return idioma::fill_text_placeholders("El servidor de correo respondió: {error}", "The mail server replied: {error}",
                                        {{"error", e}});
}

}  // namespace

// The division is whole: 10 bytes give a limit of 3, so a fourth odd byte switches to base64. Line
// feeds count, and so does each byte of an accented letter. Empty text gives quoted-printable.
std::string_view mail_transfer_encoding(std::string_view texto) {
  std::size_t otros = 0;
  for (unsigned char c : texto)
    if (!((c >= 0x20 && c <= 0x7E) || c == '\t')) ++otros;
  return otros > texto.size() / 3 ? "base64" : "quoted-printable";
}

// `de` and `para` go into the headers as they are, so they must be parsed addresses already.
// `codificacion` views a string literal and needs no owner.
std::optional<MensajeCorreo> build_mail_message(std::string_view de, std::string_view para, std::string_view asunto,
                                                std::string_view texto) {
  if (!utf8_valid(texto) || !utf8_valid(asunto)) return std::nullopt;
  MensajeCorreo m;
  m.cabeceras = {date_header(std::chrono::system_clock::now()), "From: Quorvane <" + std::string(de) + ">",
                 subject_header(asunto), "To: " + std::string(para), "MIME-Version: 1.0"};
  m.codificacion = mail_transfer_encoding(texto);
  m.cuerpo = crlf(texto);
  return m;
}

// Runs from local checks to the network: password, fields, addresses, message, server, then one
// blocking transfer. Each early return leaves `ok` false with a text for the user in `error`.
AlertChannelResult send_mail(std::string_view carpeta_datos, const AlertSettings& a, std::string_view asunto,
                             std::string_view texto, const std::string& autoridad) {
  AlertChannelResult r{"correo", false, {}};
  auto clave = read_secret(carpeta_datos, kSecretoClave);
  // Declared after `clave`, so on every return it is destroyed first and wipes the bytes while the
  // string still exists.
  struct Borrar {
    std::optional<std::string>& s;
    ~Borrar() {
      if (s) sodium_memzero(s->data(), s->size());
    }
  } borrar{clave};
  if (!clave) {
    r.error = idioma::pick_language_text("Falta la contraseña del correo.", "The mail password is missing.");
    return r;
  }
  // A hand-edited alertas.json gets the refusal a save gives, naming the field.
  if (auto e = control_character_refusal(a, true)) {
    r.error = std::move(*e);
    return r;
  }
  const auto para = parse_mail_address(plataforma::trim_unicode_space(a.smtp_para));
  if (!para) {
    r.error = invalid_address();
    return r;
  }
  const std::string usuario(plataforma::trim_unicode_space(a.smtp_usuario));
  // A user name without "@" cannot serve as sender, so the mail then goes from the recipient's
  // address to itself. With "@" it must parse, or the send stops here.
  DireccionCorreo de = *para;
  if (usuario.find('@') != std::string::npos) {
    const auto d = parse_mail_address(usuario);
    if (!d) {
      r.error = invalid_sender_message();
      return r;
    }
    de = *d;
  }
  const auto mensaje = build_mail_message(de.completa(), para->completa(), asunto, texto);
  if (!mensaje) {
    r.error = idioma::pick_language_text("No se pudo armar el correo.", "Couldn't build the email.");
    return r;
  }

  // A hand-edited alertas.json is checked again here: the server goes into the
  // address as a host part alone, so "/", "@" or a line break cannot redirect it.
  const std::string servidor(plataforma::trim_unicode_space(a.smtp_servidor));
  const std::string sin_tls =
      idioma::pick_language_text("No se pudo preparar la conexión cifrada con el servidor de correo.",
                                 "Couldn't set up the encrypted connection to the mail server.");
  // An address in brackets would fail the host name rules, so it skips that conversion. For other
  // names the conversion is only a check: curl receives the server as written.
  const bool literal = !servidor.empty() && servidor.front() == '[';
  if (!valid_server(servidor) || (!literal && !host_name_to_ascii(servidor)) || a.smtp_puerto == 0) {
    r.error = sin_tls;
    return r;
  }
  // Runs once per process, at the first send that gets this far. The result is kept, so a failure
  // here makes later sends fail too.
  static const bool iniciado = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> c(curl_easy_init(), curl_easy_cleanup);
  if (!iniciado || !u || !c) {
    r.error = no_connection();
    return r;
  }
  const std::string puerto = std::to_string(a.smtp_puerto);
  // Port 465 speaks TLS from the first byte; other ports start in plain SMTP and upgrade through
  // STARTTLS. curl_url_set returns zero on success, so a nonzero value from any of the three calls
  // stops the send.
  if (curl_url_set(u.get(), CURLUPART_SCHEME, a.smtp_puerto == 465 ? "smtps" : "smtp", CURLU_NON_SUPPORT_SCHEME) ||
      curl_url_set(u.get(), CURLUPART_HOST, servidor.c_str(), 0) ||
      curl_url_set(u.get(), CURLUPART_PORT, puerto.c_str(), 0)) {
    r.error = sin_tls;
    return r;
  }
  CURL* h = c.get();
  // One text part: libcurl writes it in its transfer encoding, inside the
  // multipart frame and below the headers given here.
  std::unique_ptr<curl_mime, decltype(&curl_mime_free)> cuerpo(curl_mime_init(h), curl_mime_free);
  curl_mimepart* parte = cuerpo ? curl_mime_addpart(cuerpo.get()) : nullptr;
  curl_slist* lista = nullptr;
  bool armado = parte && !curl_mime_data(parte, mensaje->cuerpo.data(), mensaje->cuerpo.size()) &&
                !curl_mime_type(parte, "text/plain; charset=utf-8") &&
                !curl_mime_encoder(parte, std::string(mensaje->codificacion).c_str());
  // A failed append returns null and leaves the old list intact, so `lista` changes only on
  // success and `cabeceras` can still free what was built.
  for (const auto& k : mensaje->cabeceras) {
    curl_slist* n = armado ? curl_slist_append(lista, k.c_str()) : nullptr;
    armado = n != nullptr;
    if (n) lista = n;
  }
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> cabeceras(lista, curl_slist_free_all);
  if (!armado) {
    r.error = idioma::pick_language_text("No se pudo armar el correo.", "Couldn't build the email.");
    return r;
  }
  Respuestas respuestas;
  curl_slist* destinos = curl_slist_append(nullptr, ("<" + para->completa() + ">").c_str());
  const std::string remitente = "<" + de.completa() + ">";
  curl_easy_setopt(h, CURLOPT_CURLU, u.get());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // The transfer fails unless the connection is encrypted, so the user and password are not sent
  // in the clear to a server without STARTTLS.
  curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(h, CURLOPT_USERNAME, usuario.c_str());
  curl_easy_setopt(h, CURLOPT_PASSWORD, clave->c_str());
  curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN;AUTH=LOGIN");
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, remitente.c_str());
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, destinos);
  // The handle keeps only pointers to the headers and the MIME body, so both must live until
  // curl_easy_perform returns.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, cabeceras.get());
  curl_easy_setopt(h, CURLOPT_MIMEPOST, cuerpo.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, descartar);
  // Keeps curl from using signals for its timeouts, which would be unsuitable in a program with
  // several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, costuras::send_limit_ms());
  // The hook sees the replies; with it set, curl prints nothing of its own.
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, al_depurar);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, &respuestas);
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
  if (!autoridad.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, autoridad.c_str());
  const CURLcode e = curl_easy_perform(h);
  // Freed by hand once the transfer no longer reads it; a return added before this point would
  // have to free it too.
  curl_slist_free_all(destinos);
  if (e == CURLE_OK) {
    r.ok = true;
    return r;
  }
  long codigo = 0;
  // Stays 0 when no reply came, which leads to the connection text. A 535 is tested first,
  // whatever curl's own result; a 550 for the recipient shows the server's words; a 454 refusing
  // STARTTLS comes with CURLE_USE_SSL_FAILED and gives the connection text.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &codigo);
  lib::trace("alertas", std::string("correo: ") + curl_easy_strerror(e) + " (" + std::to_string(codigo) + ")");
  // CURLE_LOGIN_DENIED also comes when no mechanism is shared: only a 535 is
  // a refusal of the credentials.
  if (codigo == 535)
    r.error = idioma::pick_language_text(
        "El servidor de correo no aceptó el usuario o la contraseña (en Gmail y Outlook hace falta una "
        "\"contraseña de aplicación\").",
        "The mail server didn't accept the user or password (Gmail and Outlook need an \"app password\").");
  else if (e != CURLE_OPERATION_TIMEDOUT && codigo >= 400 && codigo <= 599 && e != CURLE_LOGIN_DENIED &&
           e != CURLE_USE_SSL_FAILED)
    r.error = reply_error(codigo, reply_text(respuestas, codigo));
  else r.error = no_connection();
  return r;
}

}  // namespace alertas
