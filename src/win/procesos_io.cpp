#include "win/procesos_io.h"

namespace win {

ManejadorProceso& ManejadorProceso::operator=(ManejadorProceso&& o) noexcept {
  if (this != &o) {
    CloseHandle();
    fd_ = std::exchange(o.fd_, -1);
    pid_ = o.pid_;
  }
  return *this;
}

}  // namespace win
