#include "win/pruebas.h"

#include <signal.h>
#include <unistd.h>

#include <mutex>

#include "win/interno.h"

namespace win::pruebas {

namespace {

struct Plan {
  std::uint64_t llamadas = 0;
  std::uint64_t en = 0;  // 0: nothing planned
  DWORD codigo = kErrorSuccess;
  bool y_siguientes = false;
};

constexpr int kOperaciones = 8;

struct CodigoError {
  std::mutex m;
  Plan planes[kOperaciones];
  std::uint64_t todas = 0;
  std::uint64_t matar = 0;  // 0: nothing planned
};

CodigoError& estado() {
  static CodigoError e;
  return e;
}

}  // namespace

void fallar_en(Operacion op, std::uint64_t n, DWORD codigo, bool y_siguientes) {
  auto& e = estado();
  std::lock_guard<std::mutex> g(e.m);
  Plan& p = e.planes[static_cast<int>(op)];
  p.en = n == 0 ? 0 : p.llamadas + n;
  p.codigo = codigo == kErrorSuccess ? kErrorGenFailure : codigo;
  p.y_siguientes = y_siguientes;
}

std::uint64_t llamadas(Operacion op) {
  auto& e = estado();
  std::lock_guard<std::mutex> g(e.m);
  return e.planes[static_cast<int>(op)].llamadas;
}

void limpiar_fallos() {
  auto& e = estado();
  std::lock_guard<std::mutex> g(e.m);
  for (auto& p : e.planes) p = Plan{};
  e.todas = 0;
  e.matar = 0;
}

void matar_en(std::uint64_t n) {
  auto& e = estado();
  std::lock_guard<std::mutex> g(e.m);
  e.matar = n == 0 ? 0 : e.todas + n;
}

std::uint64_t llamadas_todas() {
  auto& e = estado();
  std::lock_guard<std::mutex> g(e.m);
  return e.todas;
}

}  // namespace win::pruebas

namespace win::interno {

DWORD injected_failure(pruebas::Operacion op) {
  auto& e = pruebas::estado();
  std::lock_guard<std::mutex> g(e.m);
  auto& p = e.planes[static_cast<int>(op)];
  ++p.llamadas;
  if (++e.todas == e.matar) ::kill(::getpid(), SIGKILL);
  if (p.en == 0) return kErrorSuccess;
  if (p.llamadas == p.en || (p.y_siguientes && p.llamadas > p.en)) return p.codigo;
  return kErrorSuccess;
}

}  // namespace win::interno
