#pragma once
// secretos.json: the alert secrets (bot token, mail password), each protected
// for the current user with DPAPI. Nothing is cached: every call reads the
// file anew. No call hands a secret to the interface.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace alertas {

inline constexpr std::string_view kSecretoToken = "telegram_token";
inline constexpr std::string_view kSecretoClave = "smtp_clave";

// One record: `metodo` "dpapi", "llavero" or "archivo", and `valor` (Base64).
struct SecretoGuardado {
  std::string metodo;
  std::string valor;
};
using MapaSecretos = std::map<std::string, SecretoGuardado, std::less<>>;

// Empty when the file is missing, unreadable or malformed. Never fails.
MapaSecretos load_secrets_file(std::string_view carpeta_datos);
// The file as text; nothing when it is missing, unreadable or malformed.
MapaSecretos parse_secrets_text(std::string_view texto, bool* valido = nullptr);
// The secret as text, or nothing (no record, "llavero", bad Base64, a blob
// DPAPI will not open, bytes that are not UTF-8).
std::optional<std::string> read_secret(std::string_view carpeta_datos, std::string_view nombre);
// The record's method without decoding it; nothing when there is no record.
std::optional<std::string> stored_secret_method(std::string_view carpeta_datos, std::string_view nombre);
// Stores a non-empty value under the name (DPAPI), or removes the name's
// record for an empty value, and rewrites the file. A damaged file is kept
// aside first; a file that exists but cannot be read fails the store with the
// system's text, so the other records are never lost.
std::optional<std::string> protect_secret_dpapi(std::string_view carpeta_datos, std::string_view nombre,
                                                std::string_view valor);
// Through "secretos.json.nuevo": flushed, renamed over, owner-only.
std::optional<std::string> write_secrets_file(std::string_view carpeta_datos, const MapaSecretos& mapa);
// The file's bytes for a map: two-space indentation, keys in byte order.
std::string serialize_secrets(const MapaSecretos& mapa);

// Standard Base64 with canonical padding (RFC 4648), through libsodium.
std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view texto);

}  // namespace alertas
