#include "win/procesos_io.h"

// After windows.h (interno_win32.h), which it needs.
#include "win/interno_win32.h"
// clang-format off
#include <psapi.h>
// clang-format on

#include <vector>

namespace win {

void ManejadorProceso::CloseHandle() {
  if (fd_ >= 0) ::CloseHandle(w32::de_descriptor(fd_));
  fd_ = -1;
}

CodigoError K32EnumProcesses(DWORD* ids, DWORD cb, DWORD* devueltos) {
  if (!devueltos || (cb && !ids)) return kErrorInvalidParameter;
  ::DWORD n = 0;
  if (!::K32EnumProcesses(reinterpret_cast<::DWORD*>(ids), cb, &n)) return w32::ultimo_error();
  *devueltos = n;
  return kErrorSuccess;
}

Resultado<ManejadorProceso> OpenProcess(DWORD acceso, bool heredar, DWORD pid) {
  // Query rights only, never inherited, as the Linux side grants.
  if (acceso != kProcessQueryLimitedInformation || heredar)
    return Resultado<ManejadorProceso>::fallo(kErrorInvalidParameter);
  ::HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!h) return Resultado<ManejadorProceso>::fallo(w32::ultimo_error());
  return ManejadorProceso(w32::a_descriptor(h), pid);
}

Resultado<IoCounters> GetProcessIoCounters(const ManejadorProceso& proceso) {
  IO_COUNTERS c{};
  if (!::GetProcessIoCounters(w32::de_descriptor(proceso.descriptor()), &c))
    return Resultado<IoCounters>::fallo(w32::ultimo_error());
  IoCounters r;
  r.ReadOperationCount = c.ReadOperationCount;
  r.WriteOperationCount = c.WriteOperationCount;
  r.OtherOperationCount = c.OtherOperationCount;
  r.ReadTransferCount = c.ReadTransferCount;
  r.WriteTransferCount = c.WriteTransferCount;
  r.OtherTransferCount = c.OtherTransferCount;
  return r;
}

CodigoError QueryFullProcessImageNameW(const ManejadorProceso& proceso, DWORD flags, char16_t* buffer, DWORD* tam) {
  if (!tam || (*tam && !buffer)) return kErrorInvalidParameter;
  ::DWORD n = *tam;
  static_assert(sizeof(char16_t) == sizeof(wchar_t));
  if (!::QueryFullProcessImageNameW(w32::de_descriptor(proceso.descriptor()), flags, reinterpret_cast<wchar_t*>(buffer),
                                    &n))
    return w32::ultimo_error();
  *tam = n;
  return kErrorSuccess;
}

}  // namespace win
