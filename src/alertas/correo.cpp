// The e-mail channel: the message built with GMime, sent with libcurl's SMTP.
#include <curl/curl.h>
#include <gmime/gmime.h>
#include <sodium.h>

#include <cstring>
#include <memory>
#include <vector>
#include <mutex>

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
std::string no_connection() {
  return idioma::pick_language_text(
      "No se pudo conectar con el servidor de correo. Revisa el servidor, el puerto y la conexión a internet.",
      "Couldn't connect to the mail server. Check the server, the port and the internet connection.");
}

std::string crlf(std::string_view s) {
  std::string r;
  r.reserve(s.size() + s.size() / 16);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) r += '\r';
    r += s[i];
  }
  return r;
}

template <class T>
struct GObj {
  T* p;
  explicit GObj(T* q) : p(q) {}
  ~GObj() {
    if (p) g_object_unref(p);
  }
};

struct Lectura {
  std::string_view datos;
  std::size_t hecho = 0;
};
size_t al_leer(char* b, size_t t, size_t n, void* u) {
  auto* l = static_cast<Lectura*>(u);
  const std::size_t k = std::min(t * n, l->datos.size() - l->hecho);
  std::memcpy(b, l->datos.data() + l->hecho, k);
  l->hecho += k;
  return k;
}

// The server's replies, from what curl hands the debug hook as incoming
// header lines (replies only: nothing we sent is looked at).
struct Respuestas {
  std::vector<std::pair<long, std::string>> hechas;  // code, text (lines joined)
  std::string abierta;
};
int al_depurar(CURL*, curl_infotype tipo, char* d, size_t n, void* u) {
  if (tipo != CURLINFO_HEADER_IN) return 0;
  auto* r = static_cast<Respuestas*>(u);
  std::string_view linea(d, n);
  while (!linea.empty() && (linea.back() == '\n' || linea.back() == '\r')) linea.remove_suffix(1);
  if (linea.size() < 3) return 0;
  const std::string_view texto = linea.size() > 4 ? linea.substr(4) : std::string_view{};
  if (r->abierta.size() < 2048) {
    if (!r->abierta.empty()) r->abierta += ' ';
    r->abierta.append(texto.substr(0, 2048));
  }
  // "250-..." continues the reply, "250 ..." ends it.
  if (linea.size() >= 4 && linea[3] == '-') return 0;
  long codigo = 0;
  for (char c : linea.substr(0, 3)) codigo = c >= '0' && c <= '9' ? codigo * 10 + (c - '0') : -1000;
  if (r->hechas.size() < 64) r->hechas.emplace_back(codigo, std::move(r->abierta));
  r->abierta.clear();
  return 0;
}

// The text of the last reply with that code (curl's QUIT may come after it).
std::string reply_text(const Respuestas& r, long codigo) {
  for (auto it = r.hechas.rbegin(); it != r.hechas.rend(); ++it)
    if (it->first == codigo) return it->second;
  return {};
}

// The body in its transfer encoding. The message's last line always ends in
// a line break on the wire (GMime and the SMTP end of data add one): in
// quoted-printable it is made a soft break, so the body decodes to the text
// exactly, with no line break the text does not have.
std::string encode_body(const std::string& datos, GMimeContentEncoding codificacion) {
  GMimeEncoding estado;
  g_mime_encoding_init_encode(&estado, codificacion);
  std::string r(g_mime_encoding_outlen(&estado, datos.size()) + 16, '\0');
  r.resize(g_mime_encoding_flush(&estado, datos.data(), datos.size(), r.data()));
  if (codificacion == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE && (datos.empty() || datos.back() != '\n')) {
    if (!r.empty() && r.back() == '\n') r.pop_back();
    if (!r.empty() && r.back() == '\r') r.pop_back();
    r += "=";
  }
  return r;
}

size_t descartar(char*, size_t t, size_t n, void*) { return t * n; }

std::string reply_error(long codigo, std::string_view texto) {
  std::string e = (codigo < 500 ? "transient error (" : "permanent error (") + std::to_string(codigo) + ")";
  // A reply's leading enhanced code stays part of its text.
  const std::string limpio = clean_reply_text(plataforma::trim_unicode_space(texto), 300);
  if (!limpio.empty()) e += ": " + limpio;
  return idioma::fill_text_placeholders("El servidor de correo respondió: {error}", "The mail server replied: {error}",
                                        {{"error", e}});
}

}  // namespace

std::string_view mail_transfer_encoding(std::string_view texto) {
  std::size_t otros = 0;
  for (unsigned char c : texto)
    if (!((c >= 0x20 && c <= 0x7E) || c == '\t')) ++otros;
  return otros > texto.size() / 3 ? "base64" : "quoted-printable";
}

std::optional<std::string> build_mail_message(std::string_view de, std::string_view para, std::string_view asunto,
                                              std::string_view texto) {
  static std::once_flag una;
  std::call_once(una, [] { g_mime_init(); });
  if (!utf8_valid(texto) || !utf8_valid(asunto)) return std::nullopt;
  GObj<GMimeMessage> m(g_mime_message_new(TRUE));
  const std::string de_s(de), para_s(para), asunto_s(asunto);
  g_mime_message_add_mailbox(m.p, GMIME_ADDRESS_TYPE_FROM, "Quorvane", de_s.c_str());
  g_mime_message_add_mailbox(m.p, GMIME_ADDRESS_TYPE_TO, nullptr, para_s.c_str());
  g_mime_message_set_subject(m.p, asunto_s.c_str(), "utf-8");
  GDateTime* ahora = g_date_time_new_now_utc();
  g_mime_message_set_date(m.p, ahora);
  g_date_time_unref(ahora);

  GObj<GMimeTextPart> parte(g_mime_text_part_new_with_subtype("plain"));
  const GMimeContentEncoding codificacion = mail_transfer_encoding(texto) == "base64"
                                                ? GMIME_CONTENT_ENCODING_BASE64
                                                : GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE;
  const std::string cuerpo = encode_body(crlf(texto), codificacion);
  GObj<GMimeStream> flujo(g_mime_stream_mem_new_with_buffer(cuerpo.data(), cuerpo.size()));
  // Already encoded: GMime writes it as it is.
  GObj<GMimeDataWrapper> contenido(g_mime_data_wrapper_new_with_stream(flujo.p, codificacion));
  g_mime_part_set_content(GMIME_PART(parte.p), contenido.p);
  g_mime_text_part_set_charset(parte.p, "utf-8");
  g_mime_part_set_content_encoding(GMIME_PART(parte.p), codificacion);
  g_mime_message_set_mime_part(m.p, GMIME_OBJECT(parte.p));

  GMimeFormatOptions* formato = g_mime_format_options_new();
  g_mime_format_options_set_newline_format(formato, GMIME_NEWLINE_FORMAT_DOS);
  char* s = g_mime_object_to_string(GMIME_OBJECT(m.p), formato);
  g_mime_format_options_free(formato);
  if (!s) return std::nullopt;
  std::string r(s);
  g_free(s);
  return r;
}

AlertChannelResult send_mail(std::string_view carpeta_datos, const AlertSettings& a, std::string_view asunto,
                             std::string_view texto, const std::string& autoridad) {
  AlertChannelResult r{"correo", false, {}};
  auto clave = read_secret(carpeta_datos, kSecretoClave);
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
  const bool literal = !servidor.empty() && servidor.front() == '[';
  if (!valid_server(servidor) || (!literal && !host_name_to_ascii(servidor)) || a.smtp_puerto == 0) {
    r.error = sin_tls;
    return r;
  }
  static const bool iniciado = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> c(curl_easy_init(), curl_easy_cleanup);
  if (!iniciado || !u || !c) {
    r.error = no_connection();
    return r;
  }
  const std::string puerto = std::to_string(a.smtp_puerto);
  if (curl_url_set(u.get(), CURLUPART_SCHEME, a.smtp_puerto == 465 ? "smtps" : "smtp", CURLU_NON_SUPPORT_SCHEME) ||
      curl_url_set(u.get(), CURLUPART_HOST, servidor.c_str(), 0) ||
      curl_url_set(u.get(), CURLUPART_PORT, puerto.c_str(), 0)) {
    r.error = sin_tls;
    return r;
  }
  CURL* h = c.get();
  Lectura lectura{*mensaje};
  Respuestas respuestas;
  curl_slist* destinos = curl_slist_append(nullptr, ("<" + para->completa() + ">").c_str());
  const std::string remitente = "<" + de.completa() + ">";
  curl_easy_setopt(h, CURLOPT_CURLU, u.get());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(h, CURLOPT_USERNAME, usuario.c_str());
  curl_easy_setopt(h, CURLOPT_PASSWORD, clave->c_str());
  curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN;AUTH=LOGIN");
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, remitente.c_str());
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, destinos);
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, al_leer);
  curl_easy_setopt(h, CURLOPT_READDATA, &lectura);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(mensaje->size()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, descartar);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, costuras::send_limit_ms());
  // The hook sees the replies; with it set, curl prints nothing of its own.
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, al_depurar);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, &respuestas);
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
  if (!autoridad.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, autoridad.c_str());
  const CURLcode e = curl_easy_perform(h);
  curl_slist_free_all(destinos);
  if (e == CURLE_OK) {
    r.ok = true;
    return r;
  }
  long codigo = 0;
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
