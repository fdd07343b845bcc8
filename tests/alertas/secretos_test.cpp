#include "alertas/secretos.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "alertas/apoyo.h"
#include "win/dpapi.h"
#include "win/entorno.h"
#include "win/pruebas.h"
#include "win/registro.h"  // ERROR_INVALID_DATA

namespace {

using namespace alertas;
namespace fs = std::filesystem;
constexpr std::string_view kEntropia = "Tremolo quill 42ab";

TEST(Dpapi, RoundTripBoundToUserMachineAndEntropy) {
  prueba::CarpetaAlertas c;
  auto blob = win::CryptProtectData("secreto ñ", kEntropia, win::kCryptprotectUiForbidden);
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->find("secreto"), std::string::npos);
  auto claro = win::CryptUnprotectData(*blob, kEntropia, win::kCryptprotectUiForbidden);
  ASSERT_TRUE(claro);
  EXPECT_EQ(*claro, "secreto ñ");
  // The key file is the user's alone.
  const auto clave = c.u.h("home/.config/quorvane-windows/dpapi.clave");
  EXPECT_EQ(fs::status(clave).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  EXPECT_EQ(win::CryptUnprotectData(*blob, "otra", win::kCryptprotectUiForbidden).error(), win::kErrorInvalidData);
  EXPECT_EQ(win::CryptUnprotectData(*blob, std::nullopt, 0).error(), win::kErrorInvalidData);
  std::string roto = *blob;
  roto.back() ^= 1;
  EXPECT_FALSE(win::CryptUnprotectData(roto, kEntropia, win::kCryptprotectUiForbidden));
  EXPECT_EQ(win::CryptProtectData("x", kEntropia, 0x4).error(), win::kErrorInvalidParameter);
  EXPECT_EQ(win::CryptUnprotectData(*blob, kEntropia, 0x4).error(), win::kErrorInvalidParameter);

  // Another machine: the same key file opens nothing.
  c.u.escribir("otra-maquina", "0123456789abcdef0123456789abcdef\n");
  win::SetEnvironmentVariableW("QUORVANE_ID_MAQUINA", c.u.h("otra-maquina"));
  EXPECT_FALSE(win::CryptUnprotectData(*blob, kEntropia, win::kCryptprotectUiForbidden));
  win::SetEnvironmentVariableW("QUORVANE_ID_MAQUINA", std::nullopt);
  // Another user (another HOME): no key, nothing opens.
  fs::create_directory(c.u.h("otro"));
  fs::permissions(c.u.h("otro"), fs::perms::owner_all);
  win::SetEnvironmentVariableW("XDG_CONFIG_HOME", c.u.h("otro"));
  EXPECT_FALSE(win::CryptUnprotectData(*blob, kEntropia, win::kCryptprotectUiForbidden));
}

TEST(Base64, Rfc4648Vectors) {
  const std::pair<std::string, std::string> casos[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="},
                                                       {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"}};
  for (const auto& [claro, b64] : casos) {
    EXPECT_EQ(base64_encode(claro), b64);
    EXPECT_EQ(base64_decode(b64), claro);
  }
  for (std::string malo : {"Zm9=", "Zg=", "Zg", "Zm8", "Zm9v\n", "Z m9v", "Zg==Zg==", "Zm9v===", "Zh=="})
    EXPECT_FALSE(base64_decode(malo)) << malo;
}

TEST(Secretos, StoreRemoveAndTheFileBytes) {
  prueba::CarpetaAlertas c;
  EXPECT_FALSE(read_secret(c.datos(), kSecretoToken));
  EXPECT_FALSE(stored_secret_method(c.datos(), kSecretoClave));
  // Removing with no file makes the folder and an empty object.
  ASSERT_FALSE(protect_secret_dpapi(c.datos(), kSecretoToken, ""));
  EXPECT_EQ(c.leer("secretos.json"), "{}");

  ASSERT_FALSE(protect_secret_dpapi(c.datos(), kSecretoToken, "123456:ABCDEFGHIJKLMNOPQRSTUVWX"));
  ASSERT_FALSE(protect_secret_dpapi(c.datos(), kSecretoClave, "  clave con espacios  "));
  const std::string texto = c.leer("secretos.json");
  EXPECT_LT(texto.find("\"smtp_clave\""), texto.find("\"telegram_token\""));
  EXPECT_EQ(texto.find("clave con"), std::string::npos);
  EXPECT_TRUE(prueba::igual_a_python(c.h("secretos.json"), true));
  EXPECT_EQ(fs::status(c.h("secretos.json")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(stored_secret_method(c.datos(), kSecretoToken), "dpapi");
  EXPECT_EQ(read_secret(c.datos(), kSecretoToken), "123456:ABCDEFGHIJKLMNOPQRSTUVWX");
  EXPECT_EQ(read_secret(c.datos(), kSecretoClave), "  clave con espacios  ");

  // Replacing one leaves the other byte for byte; an empty value removes.
  const auto antes = load_secrets_file(c.datos());
  ASSERT_FALSE(protect_secret_dpapi(c.datos(), kSecretoToken, "999:ABCDEFGHIJKLMNOPQRSTUVWX"));
  EXPECT_EQ(load_secrets_file(c.datos()).at("smtp_clave").valor, antes.at("smtp_clave").valor);
  ASSERT_FALSE(protect_secret_dpapi(c.datos(), kSecretoClave, ""));
  EXPECT_FALSE(stored_secret_method(c.datos(), kSecretoClave));
  EXPECT_EQ(read_secret(c.datos(), kSecretoToken), "999:ABCDEFGHIJKLMNOPQRSTUVWX");

  // Another user: still counted stored, nothing read; the next store replaces it.
  fs::create_directory(c.u.h("otro"));
  fs::permissions(c.u.h("otro"), fs::perms::owner_all);
  win::SetEnvironmentVariableW("XDG_CONFIG_HOME", c.u.h("otro"));
  EXPECT_EQ(stored_secret_method(c.datos(), kSecretoToken), "dpapi");
  EXPECT_FALSE(read_secret(c.datos(), kSecretoToken));
  ASSERT_FALSE(protect_secret_dpapi(c.datos(), kSecretoToken, "777:ABCDEFGHIJKLMNOPQRSTUVWX"));
  EXPECT_EQ(read_secret(c.datos(), kSecretoToken), "777:ABCDEFGHIJKLMNOPQRSTUVWX");
}

TEST(Secretos, RecordsAsFound) {
  prueba::CarpetaAlertas c;
  struct Caso {
    std::string archivo;
    std::optional<std::string> metodo, leido;
  };
  const Caso casos[] = {
      {R"({"telegram_token": {"metodo": "archivo", "valor": "Zm9v"}})", "archivo", "foo"},
      {R"({"telegram_token": {"metodo": "archivo", "valor": " \tZm9v\r\n"}})", "archivo", "foo"},
      {R"({"telegram_token": {"metodo": "archivo", "valor": "\u3000Zm9v"}})", "archivo", "foo"},
      {R"({"telegram_token": {"metodo": "llavero"}})", "llavero", std::nullopt},
      {R"({"telegram_token": {"metodo": "archivo"}})", "archivo", ""},  // an absent `valor` is empty text
      {R"({"telegram_token": {"metodo": "archivo", "valor": "Zm9="}})", "archivo", std::nullopt},
      {R"({"telegram_token": {"metodo": "archivo", "valor": "/w=="}})", "archivo", std::nullopt},  // 0xFF
      {R"({"telegram_token": {"metodo": "dpapi", "valor": "Zm9v"}})", "dpapi", std::nullopt},
      {R"({"telegram_token": {"metodo": "archivo", "valor": "Zm9v", "otro": 1}})", "archivo", "foo"},
      // Malformed: the whole file reads as empty.
      {R"({"telegram_token": {"valor": "Zm9v"}})", std::nullopt, std::nullopt},
      {R"({"telegram_token": {"metodo": "ARCHIVO", "valor": "Zm9v"}})", std::nullopt, std::nullopt},
      {R"({"telegram_token": {"metodo": "archivo", "valor": "Zm9v", "valor": "Zm9v"}})", std::nullopt, std::nullopt},
      {R"({"telegram_token": {"metodo": "archivo", "valor": 5}})", std::nullopt, std::nullopt},
      {R"({"telegram_token": {"metodo": "archivo", "valor": "Zm9v"}} x)", std::nullopt, std::nullopt},
      {"\xEF\xBB\xBF{}", std::nullopt, std::nullopt},
      {R"({"otro": 1, "telegram_token": {"metodo": "archivo", "valor": "Zm9v"}})", std::nullopt, std::nullopt},
  };
  for (const auto& k : casos) {
    c.escribir("secretos.json", k.archivo);
    EXPECT_EQ(stored_secret_method(c.datos(), kSecretoToken), k.metodo) << k.archivo;
    EXPECT_EQ(read_secret(c.datos(), kSecretoToken), k.leido) << k.archivo;
  }
}

TEST(Secretos, ADamagedFileIsKeptAsideAndAnUnreadableOneIsNotReplaced) {
  prueba::CarpetaAlertas c;
  const std::string roto = R"({"smtp_clave": {"metodo": "dpapi", "valor": "Zm9v"}, )";
  c.escribir("secretos.json", roto);
  ASSERT_FALSE(protect_secret_dpapi(c.datos(), kSecretoToken, "123:ABCDEFGHIJKLMNOPQRSTUVWX"));
  int apartados = 0;
  for (const auto& e : fs::directory_iterator(c.u.h("datos")))
    if (e.path().filename().string().starts_with("secretos.bak-")) {
      ++apartados;
      std::ifstream f(e.path());
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), roto);
    }
  EXPECT_EQ(apartados, 1);
  EXPECT_EQ(load_secrets_file(c.datos()).size(), 1u);

  // A file that is there but cannot be opened: the store fails and the file stays.
  const std::string antes = c.leer("secretos.json");
  win::pruebas::fallar_en(win::pruebas::Operacion::abrir, 1, win::kErrorAccessDenied);
  const auto e = protect_secret_dpapi(c.datos(), kSecretoClave, "clave");
  win::pruebas::limpiar_fallos();
  ASSERT_TRUE(e);
  EXPECT_NE(e->find("(os error 5)"), std::string::npos) << *e;
  EXPECT_EQ(c.leer("secretos.json"), antes);

  // A leftover temporary from an interrupted write is replaced.
  c.escribir("secretos.json.nuevo", "basura");
  ASSERT_FALSE(protect_secret_dpapi(c.datos(), kSecretoClave, "clave"));
  EXPECT_FALSE(fs::exists(c.h("secretos.json.nuevo")));
  EXPECT_EQ(read_secret(c.datos(), kSecretoClave), "clave");
}

}  // namespace
