#include "reglas/web.h"

#include <sodium.h>

#include <atomic>
#include <mutex>

#include "reglas/texto.h"
#include "win/archivos.h"

namespace reglas {
namespace {

// The public half of the key that signs the published rule files.
constexpr WebPublicKey CLAVE_INTEGRADA = {
    0x43, 0x7f, 0x43, 0xe5, 0xfa, 0xb8, 0xde, 0x41, 0xb0, 0x6d, 0xd0, 0x90, 0x63, 0xb1, 0x8f, 0xb6,
    0x4a, 0xf9, 0x79, 0xb0, 0x6b, 0x5a, 0x52, 0x43, 0xcc, 0x25, 0xa0, 0xe6, 0xa2, 0xae, 0xd1, 0x02,
};

std::mutex cerrojo_clave;
std::optional<WebPublicKey> clave_de_prueba;

bool sodio_listo() {
  static const bool listo = sodium_init() >= 0;
  return listo;
}

}  // namespace

WebPublicKey web_public_key() {
  std::lock_guard<std::mutex> l(cerrojo_clave);
  return clave_de_prueba.value_or(CLAVE_INTEGRADA);
}

void set_web_public_key(std::optional<WebPublicKey> clave) {
  std::lock_guard<std::mutex> l(cerrojo_clave);
  clave_de_prueba = clave;
}

std::string web_file_name(WebKind tipo) {
  return tipo == WebKind::rules ? "reglas-web.json" : "carpetas-web.json";
}

bool verify_web_signature(std::string_view bytes, std::string_view firma) {
  return verify_web_signature(bytes, firma, web_public_key());
}

bool verify_web_signature(std::string_view bytes, std::string_view firma, const WebPublicKey& clave) {
  if (!sodio_listo()) return false;
  std::string_view b64 = recortar(firma);
  if (b64.empty()) return false;
  unsigned char sig[crypto_sign_BYTES + 1];
  std::size_t largo = 0;
  const char* fin = nullptr;
  if (sodium_base642bin(sig, sizeof sig, b64.data(), b64.size(), nullptr, &largo, &fin,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  if (fin != b64.data() + b64.size() || largo != crypto_sign_BYTES) return false;
  // libsodium refuses small-order and non-canonical keys here, so a broken
  // built-in key makes every answer false.
  return crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                     clave.data()) == 0;
}

std::optional<std::string> load_signed_web_file(const std::string& carpeta_datos, WebKind tipo) {
  const std::string ruta = unir_ruta(carpeta_datos, web_file_name(tipo));
  // Look at the size first, so a huge file is never read into memory.
  auto info = win::GetFileInformation(ruta, true);
  if (!info || info->tam > MAX_WEB_FILE_BYTES) return std::nullopt;
  auto doc = win::read_file_bytes(ruta);
  if (!doc || doc->size() > MAX_WEB_FILE_BYTES) return std::nullopt;
  auto firma = win::read_file_bytes(ruta + ".sig");
  if (!firma || !utf8_valido(*firma)) return std::nullopt;
  if (!verify_web_signature(*doc, *firma)) return std::nullopt;
  if (!utf8_valido(*doc)) return std::nullopt;
  return std::move(*doc);
}

}  // namespace reglas
