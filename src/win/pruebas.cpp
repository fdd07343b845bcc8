// The layer's test seams, linked into test binaries only (the program links
// win/sin_pruebas.cpp): planned failures and kills, recorded reads, listing
// and call hooks, replaced clocks, and the *_for_test setters of the layer.
#include "win/pruebas.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "win/costuras.h"
#include "win/interno.h"
#include "win/reloj.h"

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
  std::shared_ptr<const std::function<void()>> antes[kOperaciones];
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
  for (auto& a : e.antes) a.reset();
  e.todas = 0;
  e.matar = 0;
}

void antes_de(Operacion op, std::function<void()> hacer) {
  auto& e = estado();
  std::lock_guard<std::mutex> g(e.m);
  e.antes[static_cast<int>(op)] = hacer ? std::make_shared<const std::function<void()>>(std::move(hacer)) : nullptr;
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
  std::shared_ptr<const std::function<void()>> antes;
  DWORD r = kErrorSuccess;
  {
    std::lock_guard<std::mutex> g(e.m);
    auto& p = e.planes[static_cast<int>(op)];
    ++p.llamadas;
    if (++e.todas == e.matar) end_process_now();
    if (p.en != 0 && (p.llamadas == p.en || (p.y_siguientes && p.llamadas > p.en))) r = p.codigo;
    antes = e.antes[static_cast<int>(op)];
  }
  if (antes) (*antes)();
  return r;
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

// ---- clocks and sleep ----
namespace win {
namespace {

// The fast path reads one atomic flag; the lock is only taken while a test
// has replaced a clock.
template <class C>
struct Inyectable {
  std::atomic<bool> activo{false};
  std::mutex m;
  std::function<typename C::time_point()> f;

  typename C::time_point leer() {
    if (!activo.load(std::memory_order_acquire)) return C::now();
    std::lock_guard<std::mutex> g(m);
    return f ? f() : C::now();
  }
  void poner(std::function<typename C::time_point()> nuevo) {
    std::lock_guard<std::mutex> g(m);
    f = std::move(nuevo);
    activo.store(static_cast<bool>(f), std::memory_order_release);
  }
};

Inyectable<Reloj>& pared() {
  static Inyectable<Reloj> r;
  return r;
}
Inyectable<Monotono>& mono() {
  static Inyectable<Monotono> r;
  return r;
}

std::atomic<bool> g_dormir_activo{false};
std::mutex g_dormir_m;
std::function<void(std::chrono::nanoseconds)> g_dormir;

}  // namespace

Reloj::time_point ahora() { return pared().leer(); }
Monotono::time_point monotono() { return mono().leer(); }

void set_wall_clock_for_test(std::function<Reloj::time_point()> reloj) { pared().poner(std::move(reloj)); }
void set_monotonic_clock_for_test(std::function<Monotono::time_point()> reloj) { mono().poner(std::move(reloj)); }

void Sleep(std::chrono::nanoseconds espera) {
  if (g_dormir_activo.load(std::memory_order_acquire)) {
    std::function<void(std::chrono::nanoseconds)> f;
    {
      std::lock_guard<std::mutex> g(g_dormir_m);
      f = g_dormir;
    }
    if (f) return f(espera);
  }
  if (espera.count() > 0) std::this_thread::sleep_for(espera);
}

void set_sleep_for_test(std::function<void(std::chrono::nanoseconds)> dormir) {
  std::lock_guard<std::mutex> g(g_dormir_m);
  g_dormir = std::move(dormir);
  g_dormir_activo.store(static_cast<bool>(g_dormir), std::memory_order_release);
}

}  // namespace win

// ---- direct I/O, events, memory, openat2, free space, devices, /proc ----
namespace win {
namespace {

std::mutex g_ganchos;
GanchoES g_gancho_es;
std::atomic<std::uint64_t> g_fallo_evento{0};
std::atomic<DWORD> g_fallo_sistema{0};
std::atomic<bool> g_fallo_memoria{false};
std::mutex g_espacio_m;
std::function<std::optional<EspacioDisco>(const std::string&)> g_espacio;
std::mutex g_gancho_dispositivo_m;
GanchoDispositivo g_gancho_dispositivo;
std::mutex g_raiz_m;
std::string g_raiz;

}  // namespace

void set_direct_io_fault_for_test(GanchoES gancho) {
  std::lock_guard<std::mutex> l(g_ganchos);
  g_gancho_es = std::move(gancho);
}
void fail_event_creation_for_test(std::uint64_t n) { g_fallo_evento = n; }
void fail_file_system_flush_for_test(DWORD codigo) { g_fallo_sistema = codigo; }
void fail_virtual_alloc_for_test(bool fallar) { g_fallo_memoria = fallar; }
void use_openat2_for_test(bool usar) { interno::openat2_tried.store(usar, std::memory_order_relaxed); }
void set_free_space_for_test(std::function<std::optional<EspacioDisco>(const std::string& host)> espacio) {
  std::lock_guard<std::mutex> l(g_espacio_m);
  g_espacio = std::move(espacio);
}
void set_device_hook_for_test(GanchoDispositivo gancho) {
  std::lock_guard<std::mutex> l(g_gancho_dispositivo_m);
  g_gancho_dispositivo = std::move(gancho);
}
void set_proc_root_for_test(std::string r) {
  std::lock_guard<std::mutex> l(g_raiz_m);
  g_raiz = std::move(r);
}

}  // namespace win

namespace win::interno {

int direct_io_fault(bool escritura, std::uint64_t desde) {
  std::lock_guard<std::mutex> l(g_ganchos);
  return g_gancho_es ? g_gancho_es(escritura, desde) : 0;
}
bool event_creation_fails() {
  for (std::uint64_t n = g_fallo_evento.load(); n;)
    if (g_fallo_evento.compare_exchange_weak(n, n - 1)) return n == 1;
  return false;
}
bool virtual_alloc_fails() { return g_fallo_memoria.load(); }
DWORD file_system_flush_failure() { return g_fallo_sistema.load(); }
std::optional<EspacioDisco> given_free_space(const std::string& host) {
  std::lock_guard<std::mutex> l(g_espacio_m);
  return g_espacio ? g_espacio(host) : std::nullopt;
}
GanchoDispositivo device_hook() {
  std::lock_guard<std::mutex> l(g_gancho_dispositivo_m);
  return g_gancho_dispositivo;
}
std::string proc_root() {
  std::lock_guard<std::mutex> l(g_raiz_m);
  return g_raiz.empty() ? std::string("/proc") : g_raiz;
}

}  // namespace win::interno
