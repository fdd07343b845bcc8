// The Google Drive reader's seam, in test binaries only (see costuras.h).
#include <functional>
#include <mutex>

#include "respaldo_drive/costuras.h"
#include "respaldo_drive/pruebas.h"
#include "respaldo_drive/raices.h"

namespace respaldo_drive {
namespace {
std::mutex g_paso_mutex;
std::function<int(sqlite3_stmt*)> g_paso;
}  // namespace

void set_step_for_test(std::function<int(sqlite3_stmt*)> f) {
  std::lock_guard g(g_paso_mutex);
  g_paso = std::move(f);
}

int costuras::step(sqlite3_stmt* s) {
  std::function<int(sqlite3_stmt*)> f;
  {
    std::lock_guard g(g_paso_mutex);
    f = g_paso;
  }
  return f ? f(s) : sqlite3_step(s);
}

}  // namespace respaldo_drive
