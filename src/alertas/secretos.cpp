/*
 * Keeps named secrets in one JSON file in the data folder, encrypting new values with DPAPI and
 * writing them as Base64. A read goes from the file's text through the strict parser to a map,
 * then decodes and opens one record; a store changes the map and rewrites the whole file from it.
 * Because of that rewrite, a store tells a missing, an unreadable and a damaged file apart, while
 * the readers treat all three as having no records.
 */
#include "alertas/secretos.h"

#include <sodium.h>

#include "alertas/archivo.h"
#include "alertas/texto.h"
#include "idioma/idioma.h"
#include "lib/archivo_datos.h"
#include "lib/carpeta_datos.h"
#include "lib/json_estricto.h"
#include "plataforma/archivos_atomicos.h"
#include "plataforma/texto_windows.h"
#include "plataforma/texto.h"
#include "win/archivos.h"
#include "win/dpapi.h"

namespace alertas {
namespace {

constexpr std::string_view kArchivo = "secretos.json";
constexpr std::string_view kTemporal = "secretos.json.nuevo";
// Passed to both DPAPI calls, which must agree on it: after a change here, the "dpapi" records
// already on disk no longer open.
constexpr std::string_view kEntropia = "Tremolo quill 42ab";
// A secrets file is a few hundred bytes; anything far bigger is not ours.
constexpr std::uint64_t kMaxBytes = 1 << 20;

// A record with any other method makes parse_secrets_text reject the whole file.
bool es_metodo(std::string_view m) { return m == "dpapi" || m == "llavero" || m == "archivo"; }

// Wipes a string that held a secret before it is freed.
struct Borrable {
  std::string s;
  // sodium_memzero is not optimized away, as a plain memset just before a free can be.
  ~Borrable() { sodium_memzero(s.data(), s.size()); }
};

// The file's text; a missing file is an empty text, an oversized one reads
// as damaged (a few hundred bytes are ours), any other failure the code.
win::Resultado<std::string> read_text(std::string_view carpeta) {
  auto r = read_alert_file(lib::join_path(carpeta, kArchivo), kMaxBytes);
  // One zero byte is neither empty nor valid JSON, so an oversized file takes the damaged path in
  // protect_secret_dpapi instead of passing for a missing one.
  if (!r && r.error() == win::kErrorFileTooLarge) return std::string(1, '\0');
  return r;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  // The macro counts the terminating zero that sodium_bin2base64 writes: 3 bytes need 5 places,
  // four characters and the zero.
  std::string r(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(r.data(), r.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  r.resize(r.size() - 1);  // the terminating zero
  return r;
}

std::optional<std::string> base64_decode(std::string_view texto) {
  // Four characters give at most three bytes, and the extra 3 covers an incomplete last group: 8
  // characters get room for 9 bytes and fill at most 6.
  std::string r(texto.size() / 4 * 3 + 3, '\0');
  std::size_t n = 0;
  const char* fin = nullptr;
  // Given an end pointer, libsodium stops at a character it can't decode and leaves the rest to
  // the caller, so the text counts as Base64 only if `fin` reached its end.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(r.data()), r.size(), texto.data(), texto.size(), nullptr, &n,
                        &fin, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      fin != texto.data() + texto.size()) {
    // What was decoded before the failure may be part of a secret.
    sodium_memzero(r.data(), r.size());
    return std::nullopt;
  }
  r.resize(n);
  return r;
}

MapaSecretos parse_secrets_text(std::string_view texto, bool* valido) {
  // Set to false up front so that each early return reports damage; only the last step sets it to
  // true.
  if (valido) *valido = false;
  const auto j = lib::parse_json_strict(texto, {});
  if (!j || !j->is_object()) return {};
  MapaSecretos m;
  for (const auto& [nombre, registro] : j->items()) {
    // One bad record rejects the whole text, so a caller never gets part of the records.
    if (!registro.is_object()) return {};
    const auto metodo = registro.find("metodo");
    if (metodo == registro.end() || !metodo->is_string() || !es_metodo(metodo->get_ref<const std::string&>()))
      return {};
    SecretoGuardado s{metodo->get<std::string>(), {}};
    // A record without "valor" is accepted and keeps it empty; one of another type than string is
    // not.
    if (const auto valor = registro.find("valor"); valor != registro.end()) {
      if (!valor->is_string()) return {};
      s.valor = valor->get<std::string>();
    }
    m.emplace(nombre, std::move(s));
  }
  if (valido) *valido = true;
  return m;
}

MapaSecretos load_secrets_file(std::string_view carpeta_datos) {
  auto texto = read_text(carpeta_datos);
  if (!texto || texto->empty()) return {};
  return parse_secrets_text(*texto);
}

std::optional<std::string> read_secret(std::string_view carpeta_datos, std::string_view nombre) {
  const auto mapa = load_secrets_file(carpeta_datos);
  const auto it = mapa.find(nombre);
  if (it == mapa.end() || it->second.metodo == "llavero") return std::nullopt;
  // The decoder is given no characters to ignore, so a stray space or line break around the value
  // would make it fail.
  auto bytes = base64_decode(plataforma::trim_unicode_space(it->second.valor));
  if (!bytes) return std::nullopt;
  Borrable blob{std::move(*bytes)};
  std::optional<std::string> secreto;
  if (it->second.metodo == "dpapi") {
    auto claro = win::CryptUnprotectData(blob.s, kEntropia, win::kCryptprotectUiForbidden);
    // protect_secret_dpapi never stores an empty value, so an empty result counts as no secret.
    if (!claro || claro->empty()) return std::nullopt;
    secreto = std::move(*claro);
  } else {
    // An "archivo" record is only Base64: its decoded bytes are the secret itself.
    secreto = std::move(blob.s);
  }
  if (!utf8_valid(*secreto)) {
    // `blob` does not cover this string, so this exit wipes it by hand.
    sodium_memzero(secreto->data(), secreto->size());
    return std::nullopt;
  }
  return secreto;
}

std::optional<std::string> stored_secret_method(std::string_view carpeta_datos, std::string_view nombre) {
  const auto mapa = load_secrets_file(carpeta_datos);
  const auto it = mapa.find(nombre);
  if (it == mapa.end()) return std::nullopt;
  return it->second.metodo;
}

std::string serialize_secrets(const MapaSecretos& mapa) {
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [nombre, s] : mapa) j[nombre] = {{"metodo", s.metodo}, {"valor", s.valor}};
  // By default dump throws on text that is not UTF-8; `replace` writes U+FFFD in its place.
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> write_secrets_file(std::string_view carpeta_datos, const MapaSecretos& mapa) {
  // The first store may find no data folder yet. Here and below, an empty return means success.
  if (const auto e = lib::create_data_folder(carpeta_datos)) return win::format_os_error(e);
  const std::string texto = serialize_secrets(mapa);
  const auto e = plataforma::write_file_atomically_with(
      carpeta_datos, kArchivo, [&](win::Archivo& a) { return a.write_all(texto); }, win::Seguridad::solo_propietario,
      kTemporal);
  if (e) return win::format_os_error(e);
  return std::nullopt;
}

std::optional<std::string> protect_secret_dpapi(std::string_view carpeta_datos, std::string_view nombre,
                                                std::string_view valor) {
  // Only a missing file counts as empty: an unreadable one would lose the
  // other secret, and a damaged one is kept aside before it is replaced.
  auto texto = read_text(carpeta_datos);
  if (!texto) return win::format_os_error(texto.error());
  bool valido = true;
  MapaSecretos mapa;
  if (!texto->empty()) mapa = parse_secrets_text(*texto, &valido);
  std::optional<std::string> registro;
  if (!valor.empty()) {
    // Encryption comes before the damaged file is put aside or anything is written, so if DPAPI
    // fails the file stays as it was.
    auto blob = win::CryptProtectData(valor, kEntropia, win::kCryptprotectUiForbidden);
    if (!blob || blob->empty())
      return idioma::pick_language_text("Windows no pudo cifrar la clave.", "Windows couldn't encrypt the key.");
    registro = base64_encode(*blob);
  }
  // The rewrite would replace the damaged file, so the store stops when it can't be kept aside.
  if (!valido && !lib::keep_aside(lib::join_path(carpeta_datos, kArchivo)))
    return win::format_os_error(win::kErrorAccessDenied);
  // The other records go back as they were read. After a damaged file the map starts empty, so the
  // new file holds at most this one record.
  if (registro) mapa[std::string(nombre)] = SecretoGuardado{"dpapi", std::move(*registro)};
  else if (const auto it = mapa.find(nombre); it != mapa.end()) mapa.erase(it);
  return write_secrets_file(carpeta_datos, mapa);
}

}  // namespace alertas
