#pragma once
// A test drive with a Windows folder of its own (the stand-in PowerShell and
// msiexec linked in), a registry store and the shell's log.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "comun/archivos_host.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/unidad_de_prueba.h"

namespace prueba {

using nlohmann::json;

inline json rz(const std::string& s) { return {{"tipo", "REG_SZ"}, {"dato", s}}; }
inline json rdw(std::uint32_t n) { return {{"tipo", "REG_DWORD"}, {"dato", n}}; }

// {"claves": {a: {"claves": {b: ... nodo}}}} for the path a\b\...
inline json bajo(const std::string& ruta, json nodo) {
  std::vector<std::string> partes;
  std::stringstream s(ruta);
  for (std::string p; std::getline(s, p, '\\');) partes.push_back(p);
  for (auto it = partes.rbegin(); it != partes.rend(); ++it) nodo = {{"claves", {{*it, nodo}}}};
  return nodo;
}

class MundoApps {
 public:
  MundoApps() {
    win::create_directory_all(t.w("windows\\System32\\WindowsPowerShell\\v1.0"));
    const std::string bin = QUORVANE_BIN_DIR;
    enlazar(bin + "/windows/System32/WindowsPowerShell/v1.0/powershell.exe",
            "windows/System32/WindowsPowerShell/v1.0/powershell.exe");
    enlazar(bin + "/windows/System32/msiexec.exe", "windows/System32/msiexec.exe");
    enlazar(bin + "/windows/System32/msiexec.exe", "windows/System32/rundll32.exe");
    win::SetEnvironmentVariableW("QUORVANE_SYSTEMROOT", t.h("windows"));
    win::SetEnvironmentVariableW("SystemRoot", t.w("windows"));
    win::SetEnvironmentVariableW("QUORVANE_SHELL_LOG", t.h("shell.log"));
    win::SetEnvironmentVariableW("QUORVANE_REGISTRO", t.h("registro.json"));
    win::SetEnvironmentVariableW("QUORVANE_HERRAMIENTAS_LOG", t.h("herramientas.log"));
    win::SetEnvironmentVariableW("QUORVANE_RESPUESTAS", t.h("respuestas.json"));
    t.escribir("respuestas.json", "[]");
  }
  // A runnable program at `resto` (host path below the drive).
  void programa(const std::string& resto) { enlazar(std::string(QUORVANE_BIN_DIR) + "/quorvane-herramienta", resto); }
  void enlazar(const std::string& destino, const std::string& resto) {
    const std::string h = t.h(resto);
    std::string carpeta = resto.substr(0, resto.rfind('/'));
    for (char& c : carpeta)
      if (c == '/') c = '\\';
    win::create_directory_all(t.w(carpeta));
    if (!prueba::poner_herramienta(h, destino)) ADD_FAILURE() << "no stand-in at " << h;
  }
  void registro(const json& j) { t.escribir("registro.json", j.dump()); }
  // The shell's log lines since the last call.
  std::vector<json> shell() {
    std::vector<json> r;
    std::istringstream s(t.leer("shell.log"));
    std::size_t i = 0;
    for (std::string l; std::getline(s, l); ++i)
      if (i >= vistas_) r.push_back(json::parse(l));
    vistas_ += r.size();
    return r;
  }

  UnidadDePrueba t;

 private:
  std::size_t vistas_ = 0;
};

}  // namespace prueba
