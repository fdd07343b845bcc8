#pragma once
// A test drive with a stand-in Windows folder (T:\windows with an explorer.exe)
// and the shell's log of command lines, for the commands that start programs.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "win/archivos.h"
#include "win/entorno.h"
#include "win/unidad_de_prueba.h"

namespace prueba {

class ShellDePrueba {
 public:
  ShellDePrueba() {
    win::create_directory_all(t.w("windows\\System32"));
    t.escribir("windows/explorer.exe", "");
    win::SetEnvironmentVariableW("QUORVANE_SYSTEMROOT", t.h("windows"));
    win::SetEnvironmentVariableW("QUORVANE_SHELL_LOG", t.h("shell.log"));
  }
  // Every recorded command line since the last call, in order.
  std::vector<std::string> lineas() {
    std::vector<std::string> r;
    std::istringstream s(t.leer("shell.log"));
    std::string l;
    for (std::size_t i = 0; std::getline(s, l); ++i)
      if (i >= vistas_) r.push_back(nlohmann::json::parse(l).at("linea").get<std::string>());
    vistas_ += r.size();
    return r;
  }
  std::string explorer() const { return t.w("windows\\explorer.exe"); }

  UnidadDePrueba t;

 private:
  std::size_t vistas_ = 0;
};

}  // namespace prueba
