/*
 * Reads a document and its detached signature from the data folder and hands the text out only
 * after size, signature and encoding have passed. The signature covers the raw bytes, so it is
 * checked on the file exactly as read.
 */
#include "reglas/web.h"

#include <sodium.h>

#include "reglas/texto.h"
#include "win/archivos.h"
#include "win/ruta_windows.h"

namespace reglas {
namespace {

bool sodio_listo() {
  // The static runs sodium_init once, even with several threads; a failure is remembered and
  // refuses every signature.
  static const bool listo = sodium_init() >= 0;
  return listo;
}

}  // namespace

std::string web_file_name(WebKind tipo) { return tipo == WebKind::rules ? "reglas-web.json" : "carpetas-web.json"; }

bool verify_web_signature(std::string_view bytes, std::string_view firma, const WebPublicKey& clave) {
  if (!sodio_listo()) return false;
  std::string_view b64 = recortar(firma);
  if (b64.empty()) return false;
  // The spare byte lets a 65-byte result decode, to be refused by the length test below; anything
  // longer fails in the decoder.
  unsigned char sig[crypto_sign_BYTES + 1];
  std::size_t largo = 0;
  const char* fin = nullptr;
  if (sodium_base642bin(sig, sizeof sig, b64.data(), b64.size(), nullptr, &largo, &fin,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  // With an end pointer given, the decoder stops at the first foreign character without failing,
  // so trailing text shows only here.
  if (fin != b64.data() + b64.size() || largo != crypto_sign_BYTES) return false;
  // libsodium refuses small-order and non-canonical keys here, so a broken
  // built-in key makes every answer false.
  return crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                     clave.data()) == 0;
}

std::optional<std::string> load_signed_web_file(const std::string& carpeta_datos, WebKind tipo,
                                                const WebPublicKey& clave) {
  const std::string ruta = win::join_path(carpeta_datos, web_file_name(tipo));
  // Look at the size first, so a huge file is never read into memory.
  auto info = win::GetFileInformation(ruta, true);
  if (!info || info->tam > MAX_WEB_FILE_BYTES) return std::nullopt;
  auto doc = win::read_file_bytes(ruta);
  // Measured again, as the file may have grown since its size was looked up.
  if (!doc || doc->size() > MAX_WEB_FILE_BYTES) return std::nullopt;
  auto firma = win::read_file_bytes(ruta + ".sig");
  if (!firma || !utf8_valido(*firma)) return std::nullopt;
  if (!verify_web_signature(*doc, *firma, clave)) return std::nullopt;
  if (!utf8_valido(*doc)) return std::nullopt;
  return std::move(*doc);
}

}  // namespace reglas
