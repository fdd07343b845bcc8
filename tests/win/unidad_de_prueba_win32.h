#pragma once
// A fresh temporary folder standing for a drive of its own in one test, and
// a private profile through the environment. The folder is reached by its
// own path: a letter made by DefineDosDeviceW is not one every file call
// resolves (Wine's do not), so `letra` and further drives in `extra_json`
// are taken only by the Linux form; tests of several drives run there.
#include <gtest/gtest.h>

#include <string>

#include "win/archivos.h"
#include "win/entorno.h"
#include "win/interno_win32.h"
#include "win/pruebas.h"
#include "win/unidades.h"

namespace prueba {

class UnidadDePrueba {
 public:
  explicit UnidadDePrueba(char = 'T', const std::string& = "") {
    static int cuenta = 0;
    carpeta_ = win::GetTempPathW() + "quorvane-prueba-" + std::to_string(::GetCurrentProcessId()) + "-" +
               std::to_string(++cuenta) + "-" + std::to_string(::GetTickCount64());
    if (win::CreateDirectoryW(carpeta_) != 0) ADD_FAILURE() << "CreateDirectoryW " << carpeta_;
  }
  ~UnidadDePrueba() {
    win::remove_directory_all(carpeta_);
    win::forget_environment_changes_for_test();
    win::reload_drive_map();
  }
  UnidadDePrueba(const UnidadDePrueba&) = delete;
  UnidadDePrueba& operator=(const UnidadDePrueba&) = delete;

  // The folder + "\" + resto (resto with backslashes)
  std::string w(const std::string& resto = "") const { return raiz() + resto; }
  std::string raiz() const { return carpeta_ + "\\"; }
  // The same place as the system names it (a Windows path is its own host
  // path), "/" turned into "\".
  std::string h(const std::string& resto = "") const {
    std::string r = resto.empty() ? carpeta_ : w(resto);
    for (char& c : r)
      if (c == '/') c = '\\';
    return r;
  }
  void escribir(const std::string& resto_host, const std::string& datos) const {
    win::write_file_bytes(h(resto_host), datos);
  }
  std::string leer(const std::string& resto_host) const {
    return win::read_file_bytes(h(resto_host)).valor_o(std::string());
  }
  // A profile inside the folder: the known folders follow these variables.
  void hogar_privado() const {
    win::create_directory_all(h("home\\AppData\\Roaming"));
    win::create_directory_all(h("home\\AppData\\Local"));
    win::SetEnvironmentVariableW("USERPROFILE", h("home"));
    win::SetEnvironmentVariableW("APPDATA", h("home\\AppData\\Roaming"));
    win::SetEnvironmentVariableW("LOCALAPPDATA", h("home\\AppData\\Local"));
  }

 private:
  std::string carpeta_;
};

}  // namespace prueba
