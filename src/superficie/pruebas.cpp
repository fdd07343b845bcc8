// The surface test's seams, in test binaries only (see costuras.h).
#include <functional>
#include <mutex>
#include <thread>

#include "superficie/costuras.h"
#include "superficie/pruebas.h"
#include "superficie/lectura.h"

namespace superficie {
namespace {
// Guards g_dormir, so a test can replace the function while another thread is about to pause.
std::mutex g_dormir_m;
std::function<void(std::chrono::milliseconds)> g_dormir;
}  // namespace

void set_reread_sleep_for_test(std::function<void(std::chrono::milliseconds)> f) {
  std::lock_guard<std::mutex> g(g_dormir_m);
  g_dormir = std::move(f);
}

void costuras::reread_sleep(std::chrono::milliseconds ms) {
  std::function<void(std::chrono::milliseconds)> f;
  {
    // The function is copied under the lock and called after its release, so a long pause does not
    // hold the mutex and the function may itself call set_reread_sleep_for_test.
    std::lock_guard<std::mutex> g(g_dormir_m);
    f = g_dormir;
  }
  if (f) return f(ms);
  std::this_thread::sleep_for(ms);
}

}  // namespace superficie
