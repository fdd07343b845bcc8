/*
 * Gives telegram_call its time limit in milliseconds, taken from the constant kLimiteEnvio.
 */
#include <chrono>

#include "alertas/costuras.h"
#include "alertas/envio.h"

namespace alertas::costuras {

long send_limit_ms() { return static_cast<long>(std::chrono::milliseconds(kLimiteEnvio).count()); }

}  // namespace alertas::costuras
