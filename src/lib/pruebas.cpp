// The shared library's seam, in test binaries only (see costuras.h).
#include <mutex>

#include "lib/costuras.h"
#include "lib/eventos.h"

namespace lib {
namespace {
std::mutex g_m;
std::function<std::chrono::steady_clock::time_point()> g_reloj;
}  // namespace

void set_pacer_clock_for_test(std::function<std::chrono::steady_clock::time_point()> reloj) {
  std::lock_guard g(g_m);
  g_reloj = std::move(reloj);
}

std::function<std::chrono::steady_clock::time_point()> costuras::pacer_clock() {
  std::lock_guard g(g_m);
  return g_reloj;
}

}  // namespace lib
