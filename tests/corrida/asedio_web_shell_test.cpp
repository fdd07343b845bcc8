// The real program's web shell under hostile local clients: methods it does
// not serve announcing huge bodies, clients that never read what they asked
// for, and arguments nested far past any command's need.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

#include "comun/crudo.h"
#include "corrida/shell_del_programa.h"

namespace corrida {
namespace {

using externo::cabecera_host;
using externo::Crudo;

class ShellAsediado : public ShellDelPrograma {
 protected:
  void SetUp() override {
    ShellDelPrograma::SetUp();
    // The build makes the program before this binary: missing, it is a fault.
    ASSERT_TRUE(fs::exists(QUORVANE_BIN_DIR "/quorvane")) << "the program is not built";
  }
  int puerto() const { return std::stoi(base.substr(base.rfind(':') + 1)); }
  // The program's resident memory, from the kernel's own account of it.
  long memoria_kib() const {
    std::ifstream f("/proc/" + std::to_string(procesos.front()) + "/status");
    std::string linea;
    while (std::getline(f, linea))
      if (linea.starts_with("VmRSS:")) return std::stol(linea.substr(6));
    return -1;
  }
  // One command call on a connection of its own: the answer's first bytes.
  std::string llamar_crudo(const std::string& orden, const std::string& cuerpo, std::chrono::milliseconds espera) {
    Crudo k(puerto());
    k.enviar("POST /ipc/" + orden + " HTTP/1.1\r\n" + cabecera_host(puerto()) + "X-Quorvane-Token: " + token +
             "\r\nContent-Length: " + std::to_string(cuerpo.size()) + "\r\nConnection: close\r\n\r\n" + cuerpo);
    return k.recibir(espera, true);
  }
};

std::string pri(int puerto) {
  return "PRI /x HTTP/1.1\r\n" + cabecera_host(puerto) + "Content-Length: 60000000\r\n\r\n";
}

TEST_F(ShellAsediado, HugeBodiesOfMethodsItDoesNotServeAreRefusedUnread) {
  start_program();
  const int p = puerto();
  const long antes = memoria_kib();
  // Announced and never sent: the answer comes from the headers alone.
  {
    Crudo k(p);
    ASSERT_TRUE(k.enviar(pri(p)));
    EXPECT_TRUE(k.recibir(std::chrono::seconds(30)).starts_with("HTTP/1.1 405")) << "PRI without its body";
  }
  // 16 senders of 60 MB each: the shell stops taking bytes well before.
  std::vector<std::thread> envios;
  std::atomic<int> refusals{0};
  const std::string trozo(1 << 20, 'x');
  for (int i = 0; i < 16; ++i)
    envios.emplace_back([&] {
      Crudo k(p);
      if (!k.enviar(pri(p))) return;
      // The body goes on being sent while the answer is read.
      std::thread cuerpo([&] {
        for (int mb = 0; mb < 60 && k.enviar(trozo); ++mb) {}
      });
      if (k.recibir(std::chrono::seconds(30)).starts_with("HTTP/1.1 405")) ++refusals;
      win::shutdown(k.s, win::kSdBoth);
      cuerpo.join();
    });
  for (auto& t : envios) t.join();
  EXPECT_EQ(refusals.load(), 16);
  EXPECT_LT(memoria_kib() - antes, 50 * 1024) << "KiB before: " << antes;
  EXPECT_NE(call("obtener_ajustes", "{}").find("solo_mirar"), std::string::npos);
}

// The interface's files have threads of their own and each answer a send
// time: 200 clients that never read a large file, and 200 that dribble a body
// nobody will read, leave the command threads free. The bound is generous: it
// tells a starved call (held for the clients' time limits, seconds) from a
// served one; the figure itself is a benchmark's.
TEST_F(ShellAsediado, ClientsThatNeverReadOrDribbleBodiesLeaveCommandsAnswered) {
  fs::create_directories(raiz / "ui");
  std::ofstream(raiz / "ui" / "grande.js") << std::string(2 << 20, 'g');
  std::ofstream(raiz / "ui" / "index.html") << "<!doctype html>";
  start_program("QUORVANE_INTERFAZ='" + ventana(raiz / "ui") + "' ");
  const int p = puerto();
  std::vector<std::unique_ptr<Crudo>> lectores, goteros;
  const std::string pedido = "GET /grande.js HTTP/1.1\r\n" + cabecera_host(p) + "\r\n";
  for (int i = 0; i < 200; ++i) {
    lectores.push_back(std::make_unique<Crudo>(p));
    lectores.back()->enviar(pedido + pedido + pedido + pedido);
    goteros.push_back(std::make_unique<Crudo>(p));
    goteros.back()->enviar(pri(p) + "x");
  }
  std::atomic<bool> fin{false};
  std::thread goteo([&] {
    for (int n = 0; !fin && n < 50; ++n) {
      for (auto& g : goteros) g->enviar("x");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::string r = llamar_crudo("obtener_ajustes", "{}", std::chrono::seconds(10));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(r.starts_with("HTTP/1.1 200")) << "call " << i << ": " << r.substr(0, 200);
    EXPECT_LT(ms, 1000) << "call " << i;
  }
  fin = true;
  goteo.join();
}

// Command calls' bodies are awaited beside the headers, off the command
// threads: 20 callers with the token holding their bodies back (more than
// there are command threads) leave other calls answered, and each is
// answered once its body is whole.
TEST_F(ShellAsediado, BodiesHeldBackByCallersWithTheTokenLeaveCommandsAnswered) {
  start_program();
  const int p = puerto();
  std::vector<std::unique_ptr<Crudo>> lentos;
  for (int i = 0; i < 20; ++i) {
    lentos.push_back(std::make_unique<Crudo>(p));
    ASSERT_TRUE(lentos.back()->enviar("POST /ipc/obtener_ajustes HTTP/1.1\r\n" + cabecera_host(p) +
                                      "X-Quorvane-Token: " + token + "\r\nContent-Length: 100\r\n\r\n{"));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int i = 0; i < 3; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::string r = llamar_crudo("obtener_ajustes", "{}", std::chrono::seconds(10));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(r.starts_with("HTTP/1.1 200")) << "call " << i << ": " << r.substr(0, 200);
    EXPECT_LT(ms, 1000) << "call " << i;
  }
  for (auto& l : lentos) ASSERT_TRUE(l->enviar(std::string(98, ' ') + "}"));
  for (auto& l : lentos) EXPECT_TRUE(l->recibir(std::chrono::seconds(10)).starts_with("HTTP/1.1 200"));
}

// Nesting past the commands' limit is the argument error of the command, and
// the program goes on answering; at the limit the depth is not what refuses.
TEST_F(ShellAsediado, ArgumentsNestedPastTheLimitAreRefusedAndTheProgramGoesOn) {
  start_program();
  auto anidado = [](std::size_t niveles) { return std::string(niveles, '[') + std::string(niveles, ']'); };
  struct Caso {
    std::string orden, clave, cuerpo;
  } casos[] = {
      {"guardar_ajustes", "nuevos", R"({"nuevos":{"x":)" + anidado(150'000) + "}}"},
      {"alertas_guardar", "config", R"({"config":{"a":)" + anidado(150'000) + "}}"},
      // Under a key no command reads: the body as a whole is too deep.
      {"guardar_ajustes", "otra", R"({"nuevos":{},"otra":)" + anidado(150'000) + "}"},
  };
  for (const auto& c : casos) {
    const std::string r = llamar_crudo(c.orden, c.cuerpo, std::chrono::seconds(10));
    EXPECT_TRUE(r.starts_with("HTTP/1.1 422")) << c.orden << ": " << r.substr(0, 300);
    EXPECT_TRUE(
        r.ends_with("invalid args `" + c.clave + "` for command `" + c.orden + "`: nested deeper than 64 levels<fin>"))
        << r.substr(0, 300);
    EXPECT_NE(call("obtener_ajustes", "{}").find("solo_mirar"), std::string::npos) << c.orden;
  }
  // 64 levels counting the argument object: the command's own answer.
  const std::string al_limite =
      llamar_crudo("guardar_ajustes", R"({"nuevos":{"x":)" + anidado(62) + "}}", std::chrono::seconds(10));
  EXPECT_EQ(al_limite.find("nested deeper"), std::string::npos) << al_limite.substr(0, 300);
  EXPECT_NE(call("obtener_ajustes", "{}").find("solo_mirar"), std::string::npos);
}

}  // namespace
}  // namespace corrida
