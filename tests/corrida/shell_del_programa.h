#pragma once
// The real program started without a window, the session token traded for
// its printed start code, the event stream followed into eventos.txt, and
// command calls over HTTP, as the page makes them.
#include <gtest/gtest.h>

#include <signal.h>

#include <sstream>
#include <thread>

#include "corrida/mundo.h"

namespace corrida {

using namespace std::chrono_literals;

class ShellDelPrograma : public prueba::Mundo {
 protected:
  void TearDown() override {
    for (int pid : procesos) ::kill(pid, SIGTERM);
    prueba::Mundo::TearDown();
  }
  int background(const std::string& orden) {
    const int pid = std::stoi(prueba::salida("(" + orden + ") >/dev/null 2>&1 & echo $!"));
    procesos.push_back(pid);
    return pid;
  }
  bool wait_for(const fs::path& f, const std::string& texto) {
    for (int i = 0; i < 1200; ++i) {
      if (prueba::leer(f).find(texto) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // The program without a window, the start code traded for the token, and
  // the event stream followed into eventos.txt.
  // `entorno`: more variables, "NAME=value " each.
  void start_program(const std::string& entorno = "") {
    const auto salida = raiz / "salida.txt";
    background(entorno + "QUORVANE_NAVEGADOR=ninguno exec " QUORVANE_BIN_DIR "/quorvane > " + salida.string());
    ASSERT_TRUE(wait_for(salida, "?t="));
    auto url = prueba::leer(salida);
    url = url.substr(0, url.find('\n'));
    base = url.substr(0, url.find("/?t="));
    const auto codigo = url.substr(url.find("?t=") + 3);
    token = nlohmann::json::parse(prueba::salida("curl -s --max-time 60 -X POST -H 'X-Quorvane-Codigo: " + codigo +
                                                 "' '" + base + "/sesion'"))
                .value("token", "");
    background("curl -sN '" + base + "/eventos?t=" + token + "' > " + (raiz / "eventos.txt").string());
    ASSERT_TRUE(wait_for(raiz / "eventos.txt", ": conectado"));
  }
  // The curl command that makes one call; its output is the answer's body.
  std::string call_command(const std::string& orden, const std::string& cuerpo, const std::string& nombre) {
    std::ofstream(raiz / nombre) << cuerpo;
    return "curl -s --max-time 300 -X POST -H 'X-Quorvane-Token: " + token + "' --data-binary @" +
           (raiz / nombre).string() + " '" + base + "/ipc/" + orden + "'";
  }
  std::string call(const std::string& orden, const std::string& cuerpo) {
    return prueba::salida(call_command(orden, cuerpo, "args.json"));
  }
  // The payloads of one event, in the order they came.
  std::vector<nlohmann::ordered_json> events(const std::string& nombre) {
    std::vector<nlohmann::ordered_json> r;
    std::istringstream lineas(prueba::leer(raiz / "eventos.txt"));
    std::string linea, evento;
    while (std::getline(lineas, linea)) {
      if (linea.starts_with("event: ")) evento = linea.substr(7);
      if (linea.starts_with("data: ") && evento == nombre) r.push_back(nlohmann::ordered_json::parse(linea.substr(6)));
    }
    return r;
  }
  std::string base, token;
  std::vector<int> procesos;
};

}  // namespace corrida
