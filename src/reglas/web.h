#pragma once
// Signed web files in the data folder: a document ("reglas-web.json",
// "carpetas-web.json") and, beside it, its detached Ed25519 signature in
// Base64 (the same name followed by ".sig"). A pair that does not verify
// simply does not count.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace reglas {

enum class WebKind { rules, known_folders };

inline constexpr std::size_t MAX_WEB_FILE_BYTES = 4'000'000;
inline constexpr std::size_t MAX_WEB_RULES = 5'000;

using WebPublicKey = std::array<unsigned char, 32>;

// The key compiled into the program, unless a test put another in its place.
WebPublicKey web_public_key();
// Tests sign with a key made at run time and put its public half here;
// nullopt restores the built-in key.
void set_web_public_key(std::optional<WebPublicKey> clave);

// "reglas-web.json" or "carpetas-web.json".
std::string web_file_name(WebKind tipo);

// True when `firma` (Base64, white space around it allowed) is a valid
// Ed25519 signature of exactly `bytes` under the web key.
bool verify_web_signature(std::string_view bytes, std::string_view firma);
bool verify_web_signature(std::string_view bytes, std::string_view firma, const WebPublicKey& clave);

// The stored document's text when the file exists, is not too large, its
// signature verifies and it is UTF-8; nothing otherwise, silently.
std::optional<std::string> load_signed_web_file(const std::string& carpeta_datos, WebKind tipo);

}  // namespace reglas
