// Registry texts as UTF-8. Expected bytes: Python's
// bytes.decode("utf-16-le", errors="replace") of the same value, cut at its first NUL.
#include "plataforma/carpetas_shell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "win/entorno.h"

namespace {

namespace fs = std::filesystem;

TEST(CarpetasShell, RegistryTextFromUtf16) {
  const fs::path dir = fs::temp_directory_path() / ("quorvane-regtexto-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  win::SetEnvironmentVariableW("QUORVANE_REGISTRO", (dir / "registro.json").string());
  auto k = win::RegCreateKeyExW(win::kHkeyCurrentUser, "Software\\Quorvane\\Prueba",
                                win::kKeySetValue | win::kKeyQueryValue);
  ASSERT_TRUE(k.ok());
  const struct {
    std::string datos, esperado;
  } casos[] = {
      {std::string("A\0n\0a\0\0\0x\0", 10), "Ana"},              // up to the first NUL
      {std::string("\x3D\xD8\x00\xDE", 4), "\xF0\x9F\x98\x80"},  // U+1F600 from its pair
      {std::string("\x3D\xD8"
                   "a\0",
                   4),
       "\xEF\xBF\xBD"
       "a"},                                         // a high surrogate alone
      {std::string("\x00\xDE", 2), "\xEF\xBF\xBD"},  // a low surrogate alone
      {std::string("\xD1\0a\0n\0d\0\xFA\0", 10),
       "\xC3\x91"
       "and\xC3\xBA"},  // Ñandú
      {std::string(), ""},
  };
  for (const auto tipo : {win::kRegSz, win::kRegExpandSz})
    for (const auto& c : casos) {
      ASSERT_EQ(win::RegSetValueExW(*k, "v", tipo, c.datos), win::kErrorSuccess);
      EXPECT_EQ(plataforma::read_registry_text(*k, "v"), c.esperado) << c.esperado;
    }
  ASSERT_EQ(win::RegSetValueExW(*k, "n", win::kRegDword, std::string(4, '\0')), win::kErrorSuccess);
  EXPECT_EQ(plataforma::read_registry_text(*k, "n"), std::nullopt);
  EXPECT_EQ(plataforma::read_registry_text(*k, "falta"), std::nullopt);
  win::SetEnvironmentVariableW("QUORVANE_REGISTRO", std::nullopt);
  fs::remove_all(dir);
}

}  // namespace
