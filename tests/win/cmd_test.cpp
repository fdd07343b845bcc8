// The cmd.exe stand-in's /c line: its quote rule and "&", read back from the
// tool log of the programs it started (the stand-in explorer.exe logs its
// arguments and has nothing else to do).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "win/unidad_de_prueba.h"
#include "win/entorno.h"
#include "win/proceso.h"
#include "win/rutas.h"

namespace {

namespace fs = std::filesystem;

TEST(CmdStandIn, QuoteRuleAndCommandChains) {
  prueba::UnidadDePrueba t;
  // Copies, not links: Windows has none a test can count on.
  const std::string programa = *win::host_path(*win::GetEnvironmentVariableW("SystemRoot") + "\\System32\\cmd.exe");
  fs::create_directories(t.h("Mi Windows"));
  fs::copy_file(programa, t.h("Mi Windows/explorer.exe"));
  fs::copy_file(programa, t.h("cmd.exe"));
  const std::string exp = t.w("Mi Windows\\explorer.exe");
  struct Caso {
    std::string linea;
    std::vector<std::vector<std::string>> llamadas;  // explorer's arguments, call by call
    win::DWORD codigo;
  } casos[] = {
      // Wrapped once more: the outer pair goes, both commands run.
      {"/c \"\"" + exp + "\" a & \"" + exp + "\" b\"", {{"a"}, {"b"}}, 1},
      // Not wrapped: the first and the last quote go and neither path is whole.
      {"/c \"" + exp + "\" a & \"" + exp + "\" b", {}, 9009},
      // Exactly two quotes around an existing program with a blank: kept.
      {"/c \"" + exp + "\"", {{}}, 1},
      {"/C \"" + exp + "\" x^&y", {{"x&y"}}, 1},
      {"/c \"" + t.w("Mi Windows\\falta.exe") + "\" a", {}, 9009},
  };
  for (const auto& c : casos) {
    fs::remove(t.h("log"));
    win::InicioProceso i;
    i.programa = t.w("cmd.exe");
    i.argumentos = win::split_windows_arguments(c.linea);
    i.salida = win::Manejador::nulo;
    i.entorno = {
        {"QUORVANE_LINEA_COMANDO", c.linea}, {"QUORVANE_HERRAMIENTAS_LOG", t.h("log")}, {"QUORVANE_RESPUESTAS", ""}};
    auto p = win::Proceso::CreateProcessW(i);
    ASSERT_TRUE(p.ok());
    p->WaitForSingleObject();
    EXPECT_EQ(*p->GetExitCodeProcess(), c.codigo) << c.linea;
    std::vector<std::vector<std::string>> vistas;
    std::ifstream f(t.h("log"));
    for (std::string l; std::getline(f, l);) {
      const auto j = nlohmann::json::parse(l);
      if (j["herramienta"] == "explorer.exe") vistas.push_back(j["argumentos"].get<std::vector<std::string>>());
    }
    EXPECT_EQ(vistas, c.llamadas) << c.linea;
  }
}

}  // namespace
