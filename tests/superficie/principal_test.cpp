// This test binary is also the elevated copy that the pipe tests start
// through the stand-in PowerShell: with "--superficie" it is the reader,
// or, as QUORVANE_PRUEBA_AYUDANTE says, a copy that misbehaves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "superficie/lectura.h"
#include "superficie/marcos.h"
#include "tubo/lector.h"

namespace {

class Salida : public superficie::FrameOutput {
 public:
  explicit Salida(std::unique_ptr<win::TuberiaCliente> t) : t_(std::move(t)) {}
  win::Resultado<std::size_t> write(const void* d, std::size_t n) override { return t_->WriteFile(d, n); }

 private:
  std::unique_ptr<win::TuberiaCliente> t_;
};

int ayudante(const std::vector<std::string>& a) {
  const char* m = std::getenv("QUORVANE_PRUEBA_AYUDANTE");
  const std::string modo = m ? m : "";
  if (modo.empty()) return superficie::run_surface_mode(a);
  auto t = tubo::open_helper_pipe(a[3]);
  if (!t) return 0;
  Salida s(std::move(*t));
  if (modo == "medio") {
    // Geometry, then half a block frame and the end of the copy.
    superficie::write_surface_frame(s, 1, superficie::encode_geometry({std::stoull(a[5]), 512}));
    std::string f = superficie::encode_frame(2, std::string(25, '\0'));
    s.write(f.data(), 12);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--superficie") return ayudante(std::vector<std::string>(argv, argv + argc));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
