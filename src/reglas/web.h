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

// The public half of the key that signs the published files: the default of
// every reader's key argument (tests sign with a key of their own).
inline constexpr WebPublicKey kClaveWeb = {
    0x43, 0x7f, 0x43, 0xe5, 0xfa, 0xb8, 0xde, 0x41, 0xb0, 0x6d, 0xd0, 0x90, 0x63, 0xb1, 0x8f, 0xb6,
    0x4a, 0xf9, 0x79, 0xb0, 0x6b, 0x5a, 0x52, 0x43, 0xcc, 0x25, 0xa0, 0xe6, 0xa2, 0xae, 0xd1, 0x02,
};

// "reglas-web.json" or "carpetas-web.json".
std::string web_file_name(WebKind tipo);

// True when `firma` (Base64, white space around it allowed) is a valid
// Ed25519 signature of exactly `bytes` under `clave`.
bool verify_web_signature(std::string_view bytes, std::string_view firma, const WebPublicKey& clave = kClaveWeb);

// The stored document's text when the file exists, is not too large, its
// signature verifies and it is UTF-8; nothing otherwise, silently.
std::optional<std::string> load_signed_web_file(const std::string& carpeta_datos, WebKind tipo,
                                                const WebPublicKey& clave = kClaveWeb);

}  // namespace reglas
