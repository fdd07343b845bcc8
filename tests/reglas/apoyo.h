#pragma once
// Shared by the catalogue tests: a unique temporary folder, and a signing key
// made at test time; the readers are handed its public half in place of the
// built-in key. No private key is ever written anywhere.
#include <sodium.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/carpeta_temporal.h"

#include "reglas/texto.h"
#include "reglas/web.h"
#include "win/archivos.h"
#include "win/entorno.h"

namespace prueba {

class ClaveDePrueba {
 public:
  ClaveDePrueba() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(publica_.data(), privada_.data());
  }
  ~ClaveDePrueba() { sodium_memzero(privada_.data(), privada_.size()); }
  ClaveDePrueba(const ClaveDePrueba&) = delete;
  ClaveDePrueba& operator=(const ClaveDePrueba&) = delete;

  // Base64 (with padding) of the detached signature of `datos`.
  std::string firmar(std::string_view datos) const {
    unsigned char firma[crypto_sign_BYTES];
    crypto_sign_detached(firma, nullptr, reinterpret_cast<const unsigned char*>(datos.data()), datos.size(),
                         privada_.data());
    char b64[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, firma, sizeof firma, sodium_base64_VARIANT_ORIGINAL);
    return b64;
  }
  // Stores a signed web pair in `carpeta`, as the installer would.
  void guardar_par(const CarpetaTemporal& carpeta, reglas::WebKind tipo, std::string_view documento) const {
    const std::string nombre = reglas::web_file_name(tipo);
    carpeta.escribir(nombre, documento);
    carpeta.escribir(nombre + ".sig", firmar(documento));
  }
  const reglas::WebPublicKey& publica() const { return publica_; }

 private:
  reglas::WebPublicKey publica_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> privada_{};
};

}  // namespace prueba
