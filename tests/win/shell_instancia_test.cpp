#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "win/cadenas_indirectas.h"
#include "win/entorno.h"
#include "win/registro.h"
#include "win/rutas.h"
#include "win/shell_ejecutar.h"
#include "win/unidad_de_prueba.h"

namespace {

std::vector<nlohmann::json> lineas(const prueba::UnidadDePrueba& t) {
  std::vector<nlohmann::json> r;
  std::istringstream s(t.leer("shell.log"));
  for (std::string l; std::getline(s, l);) r.push_back(nlohmann::json::parse(l));
  return r;
}

// ShellExecuteW's instance codes for files and link schemes, each call logged
// with its working folder.
TEST(ShellExecuteW, AnswersTheShellsInstanceCodes) {
  prueba::UnidadDePrueba t;
  win::SetEnvironmentVariableW("QUORVANE_SHELL_LOG", t.h("shell.log"));
  win::SetEnvironmentVariableW("QUORVANE_REGISTRO", t.h("registro.json"));
  t.escribir("registro.json", R"({"HKEY_CURRENT_USER": {"claves": {"Software": {"claves": {"Classes": {"claves": {
      "steam": {"valores": {"URL Protocol": {"tipo": "REG_SZ", "dato": ""}}},
      "sinprotocolo": {"valores": {"": {"tipo": "REG_SZ", "dato": "x"}}}}}}}}},
    "HKEY_LOCAL_MACHINE": {"claves": {"Software": {"claves": {"Classes": {"claves": {
      "goggalaxy": {"valores": {"URL Protocol": {"tipo": "REG_SZ", "dato": ""}}}}}}}}}})");
  win::create_directory_all(t.w("Dir"));
  // A program that exists, so the start is real: one of this build, or on
  // Windows one of the system's that ends at once.
#ifdef _WIN32
  const std::string programa = win::GetSystemDirectoryW() + "\\hostname.exe";
#else
  const std::string programa = *win::windows_path(std::string(QUORVANE_BIN_DIR) + "/quorvane-herramienta");
#endif
  struct Caso {
    std::string objetivo;
    std::intptr_t esperado;
  };
  const std::vector<Caso> casos = {
      {"ms-settings:appsfeatures", 42},
      {"steam://nav/games/details/730", 42},
      {"goggalaxy://openGameView/1", 42},
      {"sinprotocolo://x", 31},
      {"com.epicgames.launcher://apps/x", 31},
      {t.w("Dir\\falta.exe"), 2},
      {t.w("NoHay\\falta.exe"), 3},
      {t.w("Dir"), 2},
      {programa, 42},
  };
  for (const auto& c : casos)
    EXPECT_EQ(win::ShellExecuteW("open", c.objetivo, "", std::nullopt), c.esperado) << c.objetivo;
  win::SetEnvironmentVariableW("QUORVANE_CONSENTIMIENTO", "rechazar");
  EXPECT_EQ(win::ShellExecuteW("open", programa, "/X{A}", t.w("Dir")), 5);
  win::SetEnvironmentVariableW("QUORVANE_CONSENTIMIENTO", std::nullopt);

  const auto l = lineas(t);
  ASSERT_EQ(l.size(), casos.size() + 1);
  for (std::size_t i = 0; i < casos.size(); ++i) {
    EXPECT_EQ(l[i]["codigo"], casos[i].esperado);
    EXPECT_TRUE(l[i]["carpeta"].is_null());
  }
  EXPECT_EQ(l.back()["carpeta"], t.w("Dir"));
  EXPECT_EQ(l.back()["codigo"], 5);
  EXPECT_NE(l.back()["linea"].get<std::string>().find("/X{A}"), std::string::npos);
}

TEST(SHLoadIndirectString, AnswersFromTheRecordedTableOnly) {
  prueba::UnidadDePrueba t;
  t.escribir("cadenas.json", R"({"@{P_1?ms-resource://P/Resources/AppName}": "Fotos",
                                "@{P_1?ms-resource://P/Largo}": "abcdefgh", "@{P_1?ms-resource://P/Num}": 3})");
  char16_t b[8];
  // No table: the system's answer, a failure for a package that is not there.
  EXPECT_LT(win::SHLoadIndirectString("@{P_1?ms-resource://P/Resources/AppName}", b, 8), 0);
  win::SetEnvironmentVariableW("QUORVANE_CADENAS_INDIRECTAS", t.h("cadenas.json"));
  ASSERT_EQ(win::SHLoadIndirectString("@{P_1?ms-resource://P/Resources/AppName}", b, 8), win::kSOk);
  EXPECT_EQ(std::u16string(b), u"Fotos");
  ASSERT_EQ(win::SHLoadIndirectString("@{P_1?ms-resource://P/Largo}", b, 8), win::kSOk);
  EXPECT_EQ(std::u16string(b), u"abcdefg");  // cut to the buffer, NUL kept
  EXPECT_EQ(win::SHLoadIndirectString("@{P_1?ms-resource://P/Num}", b, 8), win::kEFail);
  EXPECT_EQ(win::SHLoadIndirectString("@{P_1?ms-resource://P/Otro}", b, 8), win::kEFail);
  EXPECT_EQ(b[0], u'\0');
  t.escribir("cadenas.json", "{roto");
  EXPECT_EQ(win::SHLoadIndirectString("@{P_1?ms-resource://P/Resources/AppName}", b, 8), win::kEFail);
  win::SetEnvironmentVariableW("QUORVANE_CADENAS_INDIRECTAS", std::nullopt);
}

}  // namespace
