#pragma once
// A Windows folder on the test drive (T:\Windows) with the stand-in tools
// linked under their names, the registry store, the tool log and recorded
// answers, for the kinds that run Windows' own tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "comun/archivos_host.h"
#include "win/unidad_de_prueba.h"
#include "win/entorno.h"

namespace prueba {

class Maquina {
 public:
  explicit Maquina(UnidadDePrueba& t) : t_(t) {
    namespace fs = std::filesystem;
    for (const char* h : {"System32/WindowsPowerShell/v1.0/powershell.exe", "System32/cmd.exe", "System32/powercfg.exe",
                          "System32/Dism.exe", "System32/pnputil.exe", "System32/robocopy.exe", "System32/compact.exe"})
      enlazar_herramienta("Windows/" + std::string(h));
    fs::create_directories(t.h("Windows/INF"));
    fs::create_directories(t.h("Windows/Installer"));
    fs::create_directories(t.h("Windows/System32/DriverStore/FileRepository"));
    win::SetEnvironmentVariableW("SystemRoot", t.w("Windows"));
    win::SetEnvironmentVariableW("SystemDrive", std::string(1, t.raiz()[0]) + ":");
    win::SetEnvironmentVariableW("QUORVANE_REGISTRO", t.h("registro.json"));
    win::SetEnvironmentVariableW("QUORVANE_HERRAMIENTAS_LOG", t.h("herramientas.log"));
    win::SetEnvironmentVariableW("QUORVANE_RESPUESTAS", t.h("respuestas.json"));
    win::SetEnvironmentVariableW("QUORVANE_CONSENTIMIENTO", "");
    respuestas("[]");
    std::ofstream(t.h("registro.json")) << "{}";
  }

  // The one tool program under `resto_host` (below the drive's folder).
  void enlazar_herramienta(const std::string& resto_host) const {
    if (!prueba::poner_herramienta(t_.h(resto_host))) ADD_FAILURE() << "no stand-in at " << resto_host;
  }
  void respuestas(const std::string& json) const { std::ofstream(t_.h("respuestas.json")) << json; }
  void registro(const nlohmann::json& j) const { std::ofstream(t_.h("registro.json")) << j.dump(); }

  // The tool log: tool name and its arguments, one call a line.
  std::vector<std::pair<std::string, std::vector<std::string>>> llamadas() const {
    std::vector<std::pair<std::string, std::vector<std::string>>> r;
    std::ifstream f(t_.h("herramientas.log"));
    for (std::string l; std::getline(f, l);) {
      auto j = nlohmann::json::parse(l);
      r.emplace_back(j["herramienta"], j["argumentos"].get<std::vector<std::string>>());
    }
    return r;
  }
  std::vector<std::string> herramientas_llamadas() const {
    std::vector<std::string> r;
    for (const auto& [h, a] : llamadas()) r.push_back(h);
    return r;
  }

 private:
  UnidadDePrueba& t_;
};

}  // namespace prueba
