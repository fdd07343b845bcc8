#pragma once
// The built program started with its web shell, and a session on it: what
// the tests that drive it over HTTP share.
#include <httplib.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "win/proceso.h"
#include "win/rutas.h"

namespace prueba {

// The started window: its address, and a session on it.
class Ventana {
 public:
  explicit Ventana(const std::vector<std::pair<std::string, std::string>>& entorno) {
    win::InicioProceso i;
    i.programa = *win::windows_path(std::string(QUORVANE_BIN_DIR) + "/quorvane");
    i.entorno = entorno;
    i.entorno.emplace_back("QUORVANE_NAVEGADOR", "ninguno");
    auto p = win::Proceso::CreateProcessW(i);
    EXPECT_TRUE(p) << p.error();
    if (!p) return;
    proceso_ = *p;
    salida_ = proceso_->take_stdout();
    std::string url;
    char c;
    while (salida_ && salida_->ReadFile(&c, 1).valor_o(0) == 1 && c != '\n') url += c;
    std::string codigo;
    EXPECT_TRUE(RE2::FullMatch(url, R"(http://127\.0\.0\.1:(\d+)/\?t=([0-9a-f]+))", &puerto, &codigo)) << url;
    cli = std::make_unique<httplib::Client>("127.0.0.1", puerto);
    cli->set_read_timeout(300, 0);
    auto s = cli->Post("/sesion", {{"X-Quorvane-Codigo", codigo}}, "", "text/plain");
    EXPECT_TRUE(s && s->status == 200);
    if (s) token = nlohmann::json::parse(s->body).value("token", "");
  }
  ~Ventana() {
    if (cli) cli->Post("/ipc/cerrar_igual", {{"X-Quorvane-Token", token}}, "{}", "application/json");
    if (proceso_ && proceso_->WaitForSingleObject(60000) != win::kWaitObject0) proceso_->TerminateProcess(9);
  }
  // (HTTP status, body)
  std::pair<int, std::string> orden(const std::string& nombre, const nlohmann::json& args) {
    auto r = cli->Post(("/ipc/" + nombre).c_str(), {{"X-Quorvane-Token", token}}, args.dump(), "application/json");
    return r ? std::pair{r->status, r->body} : std::pair{0, std::string()};
  }

  int puerto = 0;
  std::string token;
  std::unique_ptr<httplib::Client> cli;

 private:
  std::optional<win::Proceso> proceso_;
  std::optional<win::Tuberia> salida_;
};

}  // namespace prueba
