// The cleanup kinds' seams, in test binaries only (see costuras.h).
#include <atomic>
#include <functional>
#include <mutex>

#include "limpieza/capacidad.h"
#include "limpieza/costuras.h"
#include "limpieza/pruebas.h"
#include "limpieza/externos_pasos.h"

namespace limpieza {
namespace {
// Zero means no limit is set, and the seams below then return the normal one. Relaxed order is
// enough because each number stands alone and publishes no other data.
std::atomic<std::uint64_t> g_ollama{0}, g_contenedor{0};
// Guards g_reloj: a std::function must not be replaced in one thread while another calls it.
std::mutex g_reloj_m;
std::function<std::chrono::steady_clock::time_point()> g_reloj;
}  // namespace

void set_outside_command_limits_for_test(std::uint64_t ollama_segundos, std::uint64_t contenedor_segundos) {
  g_ollama.store(ollama_segundos, std::memory_order_relaxed);
  g_contenedor.store(contenedor_segundos, std::memory_order_relaxed);
}
void set_capacity_clock_for_test(std::function<std::chrono::steady_clock::time_point()> reloj) {
  std::lock_guard l(g_reloj_m);
  g_reloj = std::move(reloj);
}

std::uint64_t costuras::ollama_seconds(std::uint64_t normal) {
  const auto v = g_ollama.load(std::memory_order_relaxed);
  return v ? v : normal;
}
std::uint64_t costuras::container_seconds(std::uint64_t normal) {
  const auto v = g_contenedor.load(std::memory_order_relaxed);
  return v ? v : normal;
}
// The test clock runs with the mutex held, so it must not call set_capacity_clock_for_test itself:
// std::mutex cannot be locked twice by one thread.
std::chrono::steady_clock::time_point costuras::capacity_now() {
  std::lock_guard l(g_reloj_m);
  return g_reloj ? g_reloj() : std::chrono::steady_clock::now();
}

}  // namespace limpieza
