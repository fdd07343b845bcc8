#include "win/reloj.h"

#include <time.h>

#include <atomic>
#include <mutex>
#include <thread>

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

}  // namespace

Reloj::time_point ahora() { return pared().leer(); }
Monotono::time_point monotono() { return mono().leer(); }

void set_wall_clock_for_test(std::function<Reloj::time_point()> reloj) { pared().poner(std::move(reloj)); }
void set_monotonic_clock_for_test(std::function<Monotono::time_point()> reloj) { mono().poner(std::move(reloj)); }

namespace {
std::atomic<bool> g_dormir_activo{false};
std::mutex g_dormir_m;
std::function<void(std::chrono::nanoseconds)> g_dormir;
}  // namespace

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

SYSTEMTIME GetLocalTime() {
  const time_t t = Reloj::to_time_t(ahora());
  struct tm l {};
  localtime_r(&t, &l);
  return {l.tm_year + 1900, l.tm_mon + 1, l.tm_mday, l.tm_hour, l.tm_min, l.tm_sec};
}

}  // namespace win
