#include "win/pruebas.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <memory>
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

// ---- reads ----
namespace win::pruebas {
namespace {

struct Registro {
  std::atomic<bool> activo{false};
  std::mutex m;
  std::vector<Lectura> lista;
  std::function<void(const Lectura&)> hacer;
};

Registro& registro() {
  static Registro r;
  return r;
}

}  // namespace

void registrar_lecturas(bool si) {
  auto& r = registro();
  std::lock_guard<std::mutex> g(r.m);
  r.lista.clear();
  if (!si) r.hacer = nullptr;
  r.activo.store(si);
}

void al_leer(std::function<void(const Lectura&)> hacer) {
  auto& r = registro();
  std::lock_guard<std::mutex> g(r.m);
  r.hacer = std::move(hacer);
}

namespace {
struct Listados {
  std::atomic<bool> hay{false};
  std::mutex m;
  std::shared_ptr<const std::function<void(const std::string&)>> hacer;
};
Listados& listados() {
  static Listados l;
  return l;
}
}  // namespace

void al_listar(std::function<void(const std::string& host)> hacer) {
  auto& l = listados();
  std::lock_guard<std::mutex> g(l.m);
  l.hacer = hacer ? std::make_shared<const std::function<void(const std::string&)>>(std::move(hacer)) : nullptr;
  l.hay.store(static_cast<bool>(l.hacer));
}

std::vector<Lectura> lecturas() {
  auto& r = registro();
  std::lock_guard<std::mutex> g(r.m);
  return r.lista;
}

}  // namespace win::pruebas

namespace win::interno {

bool reads_recorded() { return pruebas::registro().activo.load(std::memory_order_relaxed); }

void record_read(const std::string& host, std::uint64_t desde, std::size_t pedidos, std::size_t leidos,
                 std::chrono::steady_clock::time_point inicio) {
  auto& r = pruebas::registro();
  pruebas::Lectura l{host, desde, pedidos, leidos, inicio, std::chrono::steady_clock::now()};
  std::function<void(const pruebas::Lectura&)> hacer;
  {
    std::lock_guard<std::mutex> g(r.m);
    if (!r.activo.load(std::memory_order_relaxed)) return;
    r.lista.push_back(l);
    hacer = r.hacer;
  }
  if (hacer) hacer(l);
}

}  // namespace win::interno

namespace win::interno {

void listing_started(const std::string& host) {
  auto& l = pruebas::listados();
  if (!l.hay.load(std::memory_order_relaxed)) return;
  std::shared_ptr<const std::function<void(const std::string&)>> f;
  {
    std::lock_guard<std::mutex> g(l.m);
    f = l.hacer;
  }
  if (f) (*f)(host);
}

}  // namespace win::interno
