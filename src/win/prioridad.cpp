#include "win/prioridad.h"

#include <sys/resource.h>

#include <cerrno>

#include "win/errores.h"

namespace win {

CodigoError SetPriorityClass(DWORD clase) {
  int nice = 0;
  switch (clase) {
    case kNormalPriorityClass: nice = 0; break;
    case kBelowNormalPriorityClass: nice = 10; break;
    case kIdlePriorityClass: nice = 19; break;
    default: return kErrorInvalidParameter;
  }
  if (::setpriority(PRIO_PROCESS, 0, nice) != 0) return error_from_errno(errno);
  return kErrorSuccess;
}

}  // namespace win
