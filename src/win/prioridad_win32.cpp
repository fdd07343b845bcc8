#include "win/prioridad.h"

#include "win/interno_win32.h"

namespace win {

namespace {
// The same three classes as the Linux side: the program asks for no other.
bool conocida(DWORD clase) {
  return clase == kNormalPriorityClass || clase == kBelowNormalPriorityClass || clase == kIdlePriorityClass;
}
}  // namespace

CodigoError SetPriorityClass(DWORD clase) {
  if (!conocida(clase)) return kErrorInvalidParameter;
  if (!::SetPriorityClass(::GetCurrentProcess(), clase)) return w32::ultimo_error();
  return kErrorSuccess;
}

CodigoError SetPriorityClass(DWORD id_proceso, DWORD clase) {
  if (id_proceso == 0 || !conocida(clase)) return kErrorInvalidParameter;
  w32::Handle h(::OpenProcess(PROCESS_SET_INFORMATION, FALSE, id_proceso));
  if (!h.valid()) return w32::ultimo_error();
  if (!::SetPriorityClass(h.get(), clase)) return w32::ultimo_error();
  return kErrorSuccess;
}

}  // namespace win
