// The commands' seams, in test binaries only (see costuras.h).
#include <atomic>

#include "comandos/costuras.h"
#include "comandos/pruebas.h"
#include "comandos/diagnostico.h"

namespace comandos {
namespace {
std::atomic<bool> g_fallar_hilos{false};
}  // namespace

void fail_gathering_threads_for_test(bool fallar) { g_fallar_hilos.store(fallar); }
bool costuras::gathering_threads_fail() { return g_fallar_hilos.load(); }

}  // namespace comandos
