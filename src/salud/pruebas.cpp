// The health code's seam, in test binaries only (see costuras.h).
#include <atomic>

#include "salud/costuras.h"
#include "salud/pruebas.h"
#include "salud/muestreo.h"

namespace salud {
namespace {
std::atomic<bool> g_sin_hilo{false};
}  // namespace

void fail_sampler_thread_for_test(bool fallar) { g_sin_hilo = fallar; }
bool costuras::sampler_thread_fails() { return g_sin_hilo.load(); }

}  // namespace salud
