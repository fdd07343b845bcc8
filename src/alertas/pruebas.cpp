// The alerts' seam, in test binaries only (see costuras.h).
#include <atomic>
#include <chrono>

#include "alertas/costuras.h"
#include "alertas/pruebas.h"
#include "alertas/envio.h"

namespace alertas {
namespace {
std::atomic<long> g_limite_ms{0};
}  // namespace

void set_send_limit_for_test(std::chrono::milliseconds limite) { g_limite_ms = static_cast<long>(limite.count()); }

long costuras::send_limit_ms() {
  const long l = g_limite_ms.load();
  return l > 0 ? l : static_cast<long>(std::chrono::milliseconds(kLimiteEnvio).count());
}

}  // namespace alertas
