#pragma once
// Shared by the catalogue tests: a unique temporary folder, and a signing key
// made at test time whose public half replaces the built-in one while a
// ClaveDePrueba lives. No private key is ever written anywhere.
#include <sodium.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "reglas/texto.h"
#include "reglas/web.h"
#include "win/archivos.h"
#include "win/entorno.h"

namespace prueba {

class CarpetaTemporal {
 public:
  CarpetaTemporal() {
    static std::atomic<int> n{0};
    auto temp = win::GetEnvironmentVariableW("TEMP").value_or("C:\\tmp");
    auto marca = std::chrono::steady_clock::now().time_since_epoch().count();
    ruta_ = reglas::unir_ruta(temp, "quorvane-reglas-" + std::to_string(win::GetCurrentProcessId()) + "-" +
                                        std::to_string(marca) + "-" + std::to_string(n++));
    EXPECT_EQ(win::create_directory_all(ruta_), win::ERROR_SUCCESS) << ruta_;
  }
  ~CarpetaTemporal() { win::remove_directory_all(ruta_); }
  CarpetaTemporal(const CarpetaTemporal&) = delete;
  CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;

  const std::string& ruta() const { return ruta_; }
  std::string en(std::string_view nombre) const { return reglas::unir_ruta(ruta_, nombre); }
  void escribir(std::string_view nombre, std::string_view datos) const {
    ASSERT_EQ(win::write_file_bytes(en(nombre), datos), win::ERROR_SUCCESS);
  }
  std::string leer(std::string_view nombre) const {
    return win::read_file_bytes(en(nombre)).valor_o("<sin archivo>");
  }
  void carpeta(std::string_view nombre) const { ASSERT_EQ(win::create_directory_all(en(nombre)), win::ERROR_SUCCESS); }
  std::vector<std::string> nombres() const {
    std::vector<std::string> r;
    auto h = win::FindFirstFileExW(ruta_);
    if (!h) return r;
    win::WIN32_FIND_DATAW d;
    while (h->FindNextFileW(d)) r.push_back(d.cFileName);
    std::sort(r.begin(), r.end());
    return r;
  }

 private:
  std::string ruta_;
};

class ClaveDePrueba {
 public:
  ClaveDePrueba() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(publica_.data(), privada_.data());
    reglas::set_web_public_key(publica_);
  }
  ~ClaveDePrueba() {
    sodium_memzero(privada_.data(), privada_.size());
    reglas::set_web_public_key(std::nullopt);
  }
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
