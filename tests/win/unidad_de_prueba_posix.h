#pragma once
// A temporary folder mapped as a drive of its own (T: by default, C: stays
// "/"), and a private HOME/XDG set through the layer, for one test.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "win/archivos.h"
#include "win/entorno.h"
#include "win/pruebas.h"
#include "win/unidades.h"

namespace prueba {

class UnidadDePrueba {
 public:
  explicit UnidadDePrueba(char letra = 'T', const std::string& extra_json = "") : letra_(letra) {
    char plantilla[] = "/tmp/quorvane-prueba-XXXXXX";
    char* d = ::mkdtemp(plantilla);
    if (!d) ADD_FAILURE() << "mkdtemp";
    host_ = d ? d : "/tmp";
    mapa_ = host_ + ".unidades.json";
    std::ofstream(mapa_) << "{\"C\": {\"carpeta\": \"/\"}, \"" << letra << "\": {\"carpeta\": \"" << host_ << "\"}"
                         << extra_json << "}";
    win::SetEnvironmentVariableW("QUORVANE_UNIDADES", mapa_);
    win::reload_drive_map();
  }
  ~UnidadDePrueba() {
    win::SetEnvironmentVariableW("QUORVANE_UNIDADES", mapa_);  // the test may have changed the map
    win::reload_drive_map();
    win::remove_directory_all(raiz());
    std::remove(mapa_.c_str());
    win::forget_environment_changes_for_test();
    win::reload_drive_map();
  }
  UnidadDePrueba(const UnidadDePrueba&) = delete;
  UnidadDePrueba& operator=(const UnidadDePrueba&) = delete;

  // "T:\" + resto (resto with backslashes)
  std::string w(const std::string& resto = "") const { return raiz() + resto; }
  std::string raiz() const { return std::string(1, letra_) + ":\\"; }
  // host folder + "/" + resto
  std::string h(const std::string& resto = "") const { return resto.empty() ? host_ : host_ + "/" + resto; }

  void escribir(const std::string& resto_host, const std::string& datos) const {
    std::ofstream(h(resto_host), std::ios::binary) << datos;
  }
  std::string leer(const std::string& resto_host) const {
    std::ifstream f(h(resto_host), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  // HOME and XDG folders inside the drive, set through the layer.
  void hogar_privado() const {
    ::mkdir(h("home").c_str(), 0777);
    win::SetEnvironmentVariableW("HOME", h("home"));
    win::SetEnvironmentVariableW("XDG_CONFIG_HOME", h("home/.config"));
    win::SetEnvironmentVariableW("XDG_DATA_HOME", h("home/.local/share"));
  }

 private:
  char letra_;
  std::string host_;
  std::string mapa_;
};

}  // namespace prueba
