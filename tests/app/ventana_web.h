#pragma once
// The built program started with its web shell, and a session on it: what
// the tests that drive it over HTTP share.
#include <httplib.h>

#include "mundo.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "comun/guardia.h"
#include "win/proceso.h"
#include "win/rutas.h"

namespace prueba {

// The started window: its address, and a session on it.
class Ventana {
 public:
  // `programa` is a program of the build's bin folder.
  explicit Ventana(const std::vector<std::pair<std::string, std::string>>& entorno,
                   const std::string& programa = "quorvane") {
    win::InicioProceso i;
    i.programa = prueba::programa_del_build(programa);
    i.entorno = entorno;
    i.entorno.emplace_back("QUORVANE_NAVEGADOR", "ninguno");
    auto p = win::Proceso::CreateProcessW(i);
    EXPECT_TRUE(p) << p.error();
    if (!p) return;
    proceso_ = *p;
    salida_ = proceso_->take_stdout();
    std::string url;
    {
      Guardia guardia(*p, std::chrono::seconds(120), "the program before its address");
      char c;
      while (salida_ && salida_->ReadFile(&c, 1).valor_o(0) == 1 && c != '\n') url += c;
    }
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

  // Every event called `nombre` sent while `hacer` runs, until `basta` says enough.
  std::vector<nlohmann::json> eventos_durante(const std::string& nombre,
                                              const std::function<bool(const nlohmann::json&)>& basta,
                                              const std::function<void()>& hacer) {
    std::vector<nlohmann::json> r;
    std::atomic<bool> conectado{false};
    std::thread lector([&] {
      std::string recibido;
      httplib::Client c("127.0.0.1", puerto);
      c.set_read_timeout(300, 0);
      const std::string marca = "event: " + nombre + "\ndata: ";
      // The stream's keep-alive comes every 15 s: the deadline is seen.
      const auto plazo = std::chrono::steady_clock::now() + std::chrono::seconds(300);
      c.Get(("/eventos?t=" + token).c_str(), [&](const char* d, size_t n) {
        conectado = true;
        if (std::chrono::steady_clock::now() > plazo) {
          ADD_FAILURE() << "no \"" << nombre << "\" event that was enough within 300 s";
          return false;
        }
        recibido.append(d, n);
        for (;;) {
          const auto p = recibido.find(marca);
          if (p == std::string::npos) return true;
          const auto f = recibido.find("\n\n", p);
          if (f == std::string::npos) return true;
          r.push_back(nlohmann::json::parse(recibido.substr(p + marca.size(), f - p - marca.size())));
          recibido.erase(0, f + 2);
          if (basta(r.back())) return false;
        }
      });
      conectado = true;
    });
    for (int i = 0; i < 6000 && !conectado; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    hacer();
    lector.join();
    return r;
  }
  // Every event (name, payload) sent while `hacer` runs, until `basta` says enough.
  std::vector<std::pair<std::string, nlohmann::json>> todos_los_eventos_durante(
      const std::function<bool(const std::string&, const nlohmann::json&)>& basta, const std::function<void()>& hacer) {
    std::vector<std::pair<std::string, nlohmann::json>> r;
    std::atomic<bool> conectado{false};
    std::thread lector([&] {
      std::string recibido;
      httplib::Client c("127.0.0.1", puerto);
      c.set_read_timeout(300, 0);
      c.Get(("/eventos?t=" + token).c_str(), [&](const char* d, size_t n) {
        conectado = true;
        recibido.append(d, n);
        for (;;) {
          const auto f = recibido.find("\n\n");
          if (f == std::string::npos) return true;
          const std::string bloque = recibido.substr(0, f);
          recibido.erase(0, f + 2);
          const auto e = bloque.find("event: "), dt = bloque.find("\ndata: ");
          if (e == std::string::npos || dt == std::string::npos) continue;
          const std::string nombre = bloque.substr(e + 7, dt - e - 7);
          r.emplace_back(nombre, nlohmann::json::parse(bloque.substr(dt + 7)));
          if (basta(nombre, r.back().second)) return false;
        }
      });
      conectado = true;
    });
    for (int i = 0; i < 6000 && !conectado; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    hacer();
    lector.join();
    return r;
  }
  // The findings of an analysis of `raices`, as its "terminado" event gives them.
  nlohmann::json analizar(const std::vector<std::string>& raices) {
    const auto terminado = eventos_durante(
        "terminado", [](const nlohmann::json&) { return true; },
        [&] {
          const auto [estado, cuerpo] = orden(
              "analizar",
              {{"raices", raices}, {"excluidas", nlohmann::json::array()}, {"apagados", nlohmann::json::array()}});
          EXPECT_EQ(estado, 200) << cuerpo;
        });
    return terminado.empty() ? nlohmann::json::array() : terminado[0]["hallazgos"];
  }
  // The finding of rule `regla` among `hallazgos`, or null.
  static nlohmann::json finding(const nlohmann::json& hallazgos, const std::string& regla) {
    for (const auto& h : hallazgos)
      if (h["regla"] == regla) return h;
    return nullptr;
  }

  int puerto = 0;
  std::string token;
  std::unique_ptr<httplib::Client> cli;

 private:
  std::optional<win::Proceso> proceso_;
  std::optional<win::Tuberia> salida_;
};

}  // namespace prueba
