#pragma once
// The built program run from a shell in a private world: its own HOME, XDG
// folders, temporary folder and drive map (C: a fresh folder, T: inside it).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace prueba {

struct Corrida {
  int codigo = -1;
  std::string salida, errores;
};

inline std::string leer(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline std::string comillas(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

class Programa : public ::testing::Test {
 protected:
  void SetUp() override {
    char plantilla[] = "/tmp/qv-terminal-XXXXXX";
    ASSERT_NE(::mkdtemp(plantilla), nullptr);
    raiz = plantilla;
    for (auto d : {"/home", "/tmp", "/t"}) ::mkdir((raiz + d).c_str(), 0777);
    std::ofstream(raiz + "/unidades.json")
        << R"({"C": {"carpeta": ")" << raiz << R"("}, "T": {"carpeta": ")" << raiz << R"(/t", "etiqueta": "Pruebas"}})";
  }
  void TearDown() override { std::system(("rm -rf " + comillas(raiz)).c_str()); }

  std::string entorno() const {
    return "env -i PATH=/usr/bin:/bin HOME=" + comillas(raiz + "/home") +
           " XDG_CONFIG_HOME=" + comillas(raiz + "/home/.config") +
           " XDG_DATA_HOME=" + comillas(raiz + "/home/.local/share") + " TMPDIR=" + comillas(raiz + "/tmp") +
           " QUORVANE_UNIDADES=" + comillas(raiz + "/unidades.json") +
           " QUORVANE_REGISTRO=" + comillas(raiz + "/registro.json") + " " + variables + " ";
  }

  // Runs the program with the arguments (each already quoted for the shell).
  Corrida correr(const std::string& argumentos, const std::string& redireccion = "") {
    Corrida c;
    const std::string out = raiz + "/salida.txt", err = raiz + "/errores.txt";
    std::string orden = "cd " + comillas(carpeta.empty() ? raiz + "/t" : carpeta) + " && " + entorno() +
                        comillas(QUORVANE_BIN_DIR "/quorvane") + " " + argumentos + " >" + comillas(out) + " 2>" +
                        comillas(err) + " " + redireccion;
    int s = std::system(orden.c_str());
    c.codigo = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    c.salida = leer(out);
    c.errores = leer(err);
    return c;
  }

  // Files of the private temporary folder (the terminal's results must not stay).
  std::string temporales() const {
    std::string r;
    if (FILE* p = ::popen(("ls -A " + comillas(raiz + "/tmp")).c_str(), "r")) {
      char b[512];
      while (std::fgets(b, sizeof b, p)) r += b;
      ::pclose(p);
    }
    return r;
  }

  std::string raiz;
  std::string carpeta;    // working folder; empty: the T: drive's folder
  std::string variables;  // extra NAME=value words for env
};

}  // namespace prueba
