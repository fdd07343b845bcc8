// This test binary is also the elevated copy that its table-phase tests
// start through the PowerShell stand-in: with "--mft" it acts as the helper,
// behaving as QUORVANE_PRUEBA_AYUDANTE says.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "marcos.h"
#include "tubo/lector.h"

namespace {

class SalidaCompartida : public tubo::Salida {
 public:
  explicit SalidaCompartida(std::shared_ptr<win::TuberiaCliente> t) : t_(std::move(t)) {}
  win::Resultado<std::size_t> write(const void* d, std::size_t n) override { return t_->WriteFile(d, n); }

 private:
  std::shared_ptr<win::TuberiaCliente> t_;
};

bool escribir(win::TuberiaCliente& t, const std::string& s) {
  std::size_t hecho = 0;
  while (hecho < s.size()) {
    auto r = t.WriteFile(s.data() + hecho, s.size() - hecho);
    if (!r) return false;
    hecho += *r;
  }
  return true;
}

int ayudante(const std::vector<std::string>& args) {
  if (const char* p = std::getenv("QUORVANE_PRUEBA_PIDS")) std::ofstream(p, std::ios::app) << ::getpid() << "\n";
  const std::string modo = std::getenv("QUORVANE_PRUEBA_AYUDANTE") ? std::getenv("QUORVANE_PRUEBA_AYUDANTE") : "";
  if (modo.empty()) {
    tubo::run_table_reader_mode(args);
    return 0;
  }
  if (modo == "nunca") return 0;
  auto abierto = tubo::open_helper_pipe(args[2]);
  if (!abierto) return 3;
  std::shared_ptr<win::TuberiaCliente> t(std::move(*abierto));
  if (modo == "cortar") {
    // The first drive whole, then half a frame and a crash.
    tubo::stream_volumes({args[3]}, std::make_unique<SalidaCompartida>(t), mft::read_volume_or_journal);
    escribir(*t, std::string("\x02\x4f\xff", 3));
    std::_Exit(9);
  }
  if (modo == "intruso") {
    return escribir(*t, prueba::marco(3, 'Z', prueba::le(1, 8) + prueba::le(2, 8) + prueba::le(3, 8))) ? 0 : 4;
  }
  if (modo == "lento") {
    // Reports until a write fails (the analysis went away), then says so.
    for (int i = 0; i < 3000; ++i) {
      if (!escribir(*t, prueba::marco(1, 'N', prueba::progreso(std::uint64_t(i), 1'000'000)))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (const char* f = std::getenv("QUORVANE_PRUEBA_FIN")) std::ofstream(f) << "fin";
    return 0;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--mft") return ayudante(std::vector<std::string>(argv, argv + argc));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
