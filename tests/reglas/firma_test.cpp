// The signature check of web files, against the RFC 8032 vectors, files
// signed with openssl, and the Base64 forms the signature file may take.
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "reglas/apoyo.h"
#include "reglas/web.h"
#include "win/rutas.h"

namespace {

// Reads two digits at a time, so "af82" gives the bytes 0xAF and 0x82 and an empty text gives
// none. An odd last digit is ignored, and a pair that does not start with a hex digit makes stoi
// throw.
std::string bytes_de_hex(std::string_view hex) {
  std::string s;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    s.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return s;
}
// The copy is not bounded by the array, so the text must not hold more bytes than a key: 64 digits
// for 32 bytes.
reglas::WebPublicKey clave_de_hex(std::string_view hex) {
  reglas::WebPublicKey k{};
  std::string b = bytes_de_hex(hex);
  std::copy(b.begin(), b.end(), k.begin());
  return k;
}
std::string base64(std::string_view bytes) {
  // The libsodium length includes the closing NUL, which bin2base64 also writes: 64 bytes need 88
  // characters plus one. The resize below takes that NUL off again, as it would otherwise count as
  // part of the signature text.
  std::string salida(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(salida.data(), salida.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  salida.resize(salida.size() - 1);
  return salida;
}

TEST(FirmaWeb, VectoresRfc8032) {
  struct Vector {
    const char* clave;
    const char* mensaje;
    const char* firma;
  };
  const Vector vectores[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
  };
  for (const auto& v : vectores) {
    const auto clave = clave_de_hex(v.clave);
    const std::string mensaje = bytes_de_hex(v.mensaje);
    const std::string firma = base64(bytes_de_hex(v.firma));
    EXPECT_TRUE(reglas::verify_web_signature(mensaje, firma, clave)) << v.clave;
    EXPECT_FALSE(reglas::verify_web_signature(mensaje + "x", firma, clave)) << v.clave;
    std::string otra = bytes_de_hex(v.firma);
    // Flips the lowest bit of the sixth byte, 0x60 to 0x61 in the first vector. The result is
    // still well-formed Base64 of 64 bytes, so only the signature check itself can refuse it.
    otra[5] = static_cast<char>(otra[5] ^ 1);
    EXPECT_FALSE(reglas::verify_web_signature(mensaje, base64(otra), clave)) << v.clave;
  }
}

TEST(FirmaWeb, FormasDelTextoDeLaFirma) {
  prueba::ClaveDePrueba k;
  const std::string doc = "{\"version\": 2}";
  const std::string f = k.firmar(doc);
  struct Caso {
    const char* nombre;
    std::string firma;
    bool vale;
  };
  // White space around the text is accepted, Unicode spaces included, but not inside it, and the
  // padding is required. The length has to be judged on the decoded bytes: 65 bytes also encode to
  // 88 characters, just like a real signature of 64.
  const Caso casos[] = {
      {"tal cual", f, true},
      {"con salto final", f + "\n", true},
      {"con CR LF y espacios", "  " + f + "\r\n", true},
      {"con espacio no separable", "\xC2\xA0" + f + "\xE2\x80\x83", true},
      {"sin relleno", f.substr(0, f.find('=')), false},
      {"recortada", f.substr(4), false},
      {"basura detrás", f + "AAAA", false},
      {"con un salto en medio", f.substr(0, 10) + "\n" + f.substr(10), false},
      {"vacía", "", false},
      {"63 bytes", base64(std::string(63, 'a')), false},
      {"65 bytes", base64(std::string(65, 'a')), false},
      {"alfabeto url",
       [&] {
         // The key is new on each run, so a signature may happen to contain neither + nor /. The
         // swap then changes nothing and the text stays valid, which is why the expected answer is
         // computed from f.
         std::string s = f;
         for (char& c : s) {
           if (c == '+') c = '-';
           if (c == '/') c = '_';
         }
         return s;
       }(),
       f.find_first_of("+/") == std::string::npos},
  };
  for (const auto& c : casos) EXPECT_EQ(reglas::verify_web_signature(doc, c.firma, k.publica()), c.vale) << c.nombre;
  std::string cambiado = doc;
  cambiado[3] = 'X';
  EXPECT_FALSE(reglas::verify_web_signature(cambiado, f, k.publica()));
}

TEST(FirmaWeb, ClaveIntegradaNoValidaLoQueFirmaOtra) {
  prueba::ClaveDePrueba k;
  const std::string f = k.firmar("abc");
  // Shows that text and signature are good, so the refusals below can only come from the key.
  EXPECT_TRUE(reglas::verify_web_signature("abc", f, k.publica()));
  // Without a key argument the built-in key decides.
  EXPECT_FALSE(reglas::verify_web_signature("abc", f));
  // A key that is no valid point makes every answer false.
  reglas::WebPublicKey cero{};
  EXPECT_FALSE(reglas::verify_web_signature("abc", f, cero));
}

// openssl signs with its own Ed25519; the same file must verify here.
TEST(FirmaWeb, ArchivoFirmadoConOpenssl) {
  if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "sin openssl";
  prueba::CarpetaTemporal t;
  // The shell needs the folder as a path of the host system, not the Windows-style one the fixture
  // uses.
  const auto host = win::host_path(t.ruta());
  ASSERT_TRUE(host);
  t.escribir("doc.json", "{\"version\": 9, \"carpetas\": []}\n");
  const std::string h = *host;
  // The steps are joined with &&, so a failure in any of them gives a non-zero status. Ed25519
  // signs the message itself and not a digest of it, hence -rawin. The private key is deleted as
  // soon as the signature exists.
  const std::string ordenes = "cd '" + h +
                              "' && openssl genpkey -algorithm ed25519 -out k.pem 2>/dev/null"
                              " && openssl pkey -in k.pem -pubout -outform DER -out pub.der 2>/dev/null"
                              " && openssl pkeyutl -sign -inkey k.pem -rawin -in doc.json -out firma.bin 2>/dev/null"
                              " && rm -f k.pem";
  ASSERT_EQ(std::system(ordenes.c_str()), 0);
  const std::string der = t.leer("pub.der");
  ASSERT_EQ(der.size(), 44u);  // SubjectPublicKeyInfo: 12-byte header, then the raw key
  reglas::WebPublicKey clave{};
  // 44 - 12 = 32, so the last 32 bytes are the raw key.
  std::copy(der.end() - 32, der.end(), clave.begin());
  const std::string doc = t.leer("doc.json");
  const std::string firma = base64(t.leer("firma.bin"));
  EXPECT_TRUE(reglas::verify_web_signature(doc, firma + "\n", clave));
  EXPECT_FALSE(reglas::verify_web_signature(doc + " ", firma, clave));
}

}  // namespace
