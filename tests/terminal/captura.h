#pragma once
// An Entorno whose streams land in strings, for in-process runs.
#include <string>
#include <vector>

#include "terminal/terminal.h"
#include "win/archivos.h"

namespace prueba {

struct Captura {
  std::string salida, errores;
  std::vector<plataforma::Disco> discos;
  std::string documento_salud;  // written as the health document; empty: none
  terminal::Entorno entorno;

  Captura() {
    entorno = terminal::Entorno::por_defecto();
    entorno.salida = [this](std::string_view s) { salida += s; };
    entorno.errores = [this](std::string_view s) { errores += s; };
    entorno.discos = [this] { return discos; };
    entorno.salud = [this](const std::string& ruta) {
      ruta_salud = ruta;
      if (!documento_salud.empty()) win::write_file_bytes(ruta, documento_salud);
    };
  }
  std::string ruta_salud;

  int correr(std::vector<std::string> args) {
    args.insert(args.begin(), "quorvane");
    return terminal::run_terminal(args, entorno);
  }
};

}  // namespace prueba
