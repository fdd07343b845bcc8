// `analizar` through the real program's web shell: the events a window gets.
#include <gtest/gtest.h>

#include <signal.h>

#include <sstream>
#include <thread>

#include "corrida/mundo.h"

namespace corrida {
namespace {

using namespace std::chrono_literals;

class ShellReal : public prueba::Mundo {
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
  // Waits (up to a limit, not a timing) until the file holds the text.
  bool wait_for(const fs::path& f, const std::string& texto) {
    for (int i = 0; i < 1200; ++i) {
      if (prueba::leer(f).find(texto) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // Starts the program without a window and trades the printed start code
  // for the session token, as the page does.
  std::pair<std::string, std::string> start_program(const std::string& programa) {
    const auto salida = raiz / "salida.txt";
    background("QUORVANE_NAVEGADOR=ninguno " + programa + " > " + salida.string());
    EXPECT_TRUE(wait_for(salida, "?t="));
    auto url = prueba::leer(salida);
    url = url.substr(0, url.find('\n'));
    const auto base = url.substr(0, url.find("/?t="));
    const auto codigo = url.substr(url.find("?t=") + 3);
    const auto token =
        nlohmann::json::parse(prueba::salida("curl -s --max-time 60 -X POST -H 'X-Quorvane-Codigo: " + codigo + "' '" +
                                             base + "/sesion'"))
            .value("token", "");
    return {base, token};
  }
  std::string call(const std::string& base, const std::string& token, const std::string& orden,
                   const std::string& cuerpo) {
    std::ofstream(raiz / "args.json") << cuerpo;
    return prueba::salida("curl -s --max-time 300 -X POST -H 'X-Quorvane-Token: " + token + "' --data-binary @" +
                          (raiz / "args.json").string() + " '" + base + "/ipc/" + orden + "'");
  }
  std::vector<int> procesos;
};

TEST_F(ShellReal, AnalizarSendsProgressAndTheSummary) {
  const std::string programa = QUORVANE_BIN_DIR "/quorvane";
  ASSERT_TRUE(fs::exists(programa)) << "the program is built with its tests";
  archivo(raiz / "arbol/a/x.bin", 3'000'000);
  archivo(raiz / "arbol/b.txt", 5);
  const auto salida = raiz / "salida.txt";
  const auto [base, token] = start_program(programa);
  const auto eventos = raiz / "eventos.txt";
  background("curl -sN '" + base + "/eventos?t=" + token + "' > " + eventos.string());
  // The shell greets a subscriber once it is registered: then the call may go.
  ASSERT_TRUE(wait_for(eventos, ": conectado"));
  nlohmann::json args = {{"raices", {ventana(raiz / "arbol")}},
                         {"excluidas", nlohmann::json::array()},
                         {"apagados", nlohmann::json::array()}};
  const auto r = call(base, token, "analizar", args.dump());
  EXPECT_EQ(r, "null");
  ASSERT_TRUE(wait_for(eventos, "event: terminado"));
  // The summary is saved before the event goes out: it is there at once.
  const auto carpeta_ultimo = raiz / "home/.config/com.quorvane.app/ultimo";
  const auto guardado = prueba::leer(carpeta_ultimo / "resumen.json");
  const auto arbol_b3 =
      prueba::salida("b3sum --no-names '" + (carpeta_ultimo / "arbol.bin").string() + "' | tr -d '\\n'");

  const std::vector<std::string> claves{"archivos",     "bytes",      "carpetas",     "actual",      "segundos",
                                        "raices",       "encontrado", "fase",         "fase_hechos", "fase_total",
                                        "fase_detalle", "fases",      "cambios_desde"};
  std::istringstream lineas(prueba::leer(eventos));
  std::string linea, evento, terminado;
  int progresos = 0;
  while (std::getline(lineas, linea)) {
    if (linea.starts_with("event: ")) evento = linea.substr(7);
    if (!linea.starts_with("data: ")) continue;
    if (evento == "progreso") {
      auto j = nlohmann::ordered_json::parse(linea.substr(6));
      std::vector<std::string> vistas;
      for (const auto& [k, v] : j.items()) vistas.push_back(k);
      EXPECT_EQ(vistas, claves);
      ++progresos;
    } else if (evento == "terminado") {
      terminado = linea.substr(6);
    }
  }
  EXPECT_GE(progresos, 1);
  // The event carries the summary exactly as it was saved, which adds the
  // tree file's BLAKE3 as its last member.
  ASSERT_FALSE(terminado.empty());
  ASSERT_EQ(arbol_b3.size(), 64u);
  EXPECT_EQ(terminado.substr(0, terminado.size() - 1) + ",\"arbol_blake3\":\"" + arbol_b3 + "\"}", guardado);
}

// The disk list as the window gets it: this machine's disks, each with the
// inventory record's 29 members in their order; a mistyped argument is refused.
TEST_F(ShellReal, DiscosFisicosAnswersTheInventory) {
  const std::string programa = QUORVANE_BIN_DIR "/quorvane";
  ASSERT_TRUE(fs::exists(programa)) << "the program is built with its tests";
  const auto [base, token] = start_program(programa);
  const auto lista = nlohmann::ordered_json::parse(call(base, token, "discos_fisicos", R"({"refrescar": true})"));
  ASSERT_TRUE(lista.is_array());
  ASSERT_FALSE(lista.empty());
  for (const auto& d : lista) {
    EXPECT_EQ(d.size(), 29u);
    EXPECT_EQ(d.begin().key(), "numero");
  }
  // A second call answers the cached list, the same one.
  EXPECT_EQ(nlohmann::ordered_json::parse(call(base, token, "discos_fisicos", "{}")), lista);
  const auto mal = call(base, token, "discos_fisicos", R"({"refrescar": "si"})");
  EXPECT_NE(mal.find("refrescar"), std::string::npos) << mal;
}

}  // namespace
}  // namespace corrida
