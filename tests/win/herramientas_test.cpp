// The stand-in Windows tools, called as the layer's callers call them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "win/entorno.h"
#include "win/proceso.h"
#include "win/rutas.h"

namespace {

namespace fs = std::filesystem;

class Herramienta : public ::testing::Test {
 protected:
  void SetUp() override {
    char plantilla[] = "/tmp/quorvane-herramienta-XXXXXX";
    ASSERT_NE(::mkdtemp(plantilla), nullptr);
    carpeta_ = plantilla;
  }
  void TearDown() override { fs::remove_all(carpeta_); }

  struct Respuesta {
    std::string salida;
    win::DWORD codigo;
  };
  Respuesta llamar(const std::string& tool, std::vector<std::string> args, const std::string& reglas) {
    std::ofstream(carpeta_ + "/r.json") << reglas;
    win::InicioProceso i;
    i.programa = *win::windows_path(std::string(QUORVANE_BIN_DIR) + "/windows/" + tool);
    i.argumentos = std::move(args);
    i.entorno = {{"QUORVANE_RESPUESTAS", carpeta_ + "/r.json"}, {"QUORVANE_HERRAMIENTAS_LOG", carpeta_ + "/log"}};
    auto p = win::Proceso::CreateProcessW(i);
    EXPECT_TRUE(p.ok()) << tool << " " << p.error();
    if (!p) return {};
    Respuesta r{p->take_stdout()->read_to_end().valor_o("<error>"), 0};
    p->WaitForSingleObject();
    r.codigo = *p->GetExitCodeProcess();
    return r;
  }
  std::string carpeta_;
};

TEST_F(Herramienta, AnswersFromTheFirstRuleWhoseTextsAllOccur) {
  const std::string reglas = R"([
    {"herramienta": "powercfg.exe", "contiene": ["/a"], "salida": "otra herramienta"},
    {"herramienta": "SCHTASKS", "contiene": ["/Query", "/TN Quorvane"], "salida": "primera", "codigo": 0},
    {"herramienta": "schtasks.exe", "contiene": ["/Query"], "salida": "segunda", "codigo": 2},
    {"herramienta": "schtasks.exe", "contiene": ["/Delete", "nunca"], "salida": "no"}])";
  struct Caso {
    std::vector<std::string> args;
    std::string salida;
    win::DWORD codigo;
  } casos[] = {
      {{"/Query", "/TN", "Quorvane"}, "primera", 0},
      {{"/Query", "/TN", "Otra"}, "segunda", 2},
      {{"/Delete", "/a"}, "", 1},  // one text missing, and another tool's rule
      {{}, "", 1},
  };
  for (const auto& c : casos) {
    auto r = llamar("System32/schtasks.exe", c.args, reglas);
    EXPECT_EQ(r.salida, c.salida);
    EXPECT_EQ(r.codigo, c.codigo);
  }
  EXPECT_EQ(llamar("System32/schtasks.exe", {"/Query"}, "{no es json").codigo, 1u);
}

TEST_F(Herramienta, LogsEveryCallAndMatchesPowerShellOnItsScript) {
  const std::string reglas = R"([{"herramienta": "powershell.exe", "contiene": ["Get-Disk | ConvertTo-Json"], "salida": "[]"}])";
  // -Command takes the rest of the line as the script.
  EXPECT_EQ(llamar("System32/WindowsPowerShell/v1.0/powershell.exe",
                   {"-NoProfile", "-Command", "Get-Disk", "|", "ConvertTo-Json"}, reglas).salida,
            "[]");
  llamar("explorer.exe", {"/select,", "C:\\a b\\c.txt"}, "[]");
  std::ifstream f(carpeta_ + "/log");
  std::vector<nlohmann::json> lineas;
  for (std::string l; std::getline(f, l);) lineas.push_back(nlohmann::json::parse(l));
  ASSERT_EQ(lineas.size(), 2u);
  EXPECT_EQ(lineas[0]["script"], "Get-Disk | ConvertTo-Json");
  EXPECT_EQ(lineas[1], nlohmann::json::parse(R"({"herramienta": "explorer.exe", "argumentos": ["/select,", "C:\\a b\\c.txt"]})"));
}

}  // namespace
