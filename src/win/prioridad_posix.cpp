#include "win/prioridad.h"

#include <sys/resource.h>

#include <cerrno>

#include "win/errores.h"

namespace win {

namespace {
CodigoError set_nice(id_t quien, DWORD clase) {
  int nice = 0;
  switch (clase) {
    case kNormalPriorityClass:
      nice = 0;
      break;
    case kBelowNormalPriorityClass:
      nice = 10;
      break;
    case kIdlePriorityClass:
      nice = 19;
      break;
    default:
      return kErrorInvalidParameter;
  }
  if (::setpriority(PRIO_PROCESS, quien, nice) != 0) return error_from_errno(errno);
  return kErrorSuccess;
}
}  // namespace

CodigoError SetPriorityClass(DWORD clase) { return set_nice(0, clase); }

CodigoError SetPriorityClass(DWORD id_proceso, DWORD clase) {
  if (id_proceso == 0) return kErrorInvalidParameter;
  return set_nice(static_cast<id_t>(id_proceso), clase);
}

}  // namespace win
