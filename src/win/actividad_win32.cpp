// The Win32 side: the system's own counters. A live disk answers
// IOCTL_DISK_PERFORMANCE itself, so there is no device-number table here.
#include "win/actividad.h"

#include "win/interno_win32.h"

namespace win {

namespace {

// ntdll's export, as Microsoft documents it (winternl.h).
using ConsultaSistema = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

ConsultaSistema consulta() {
  static const ConsultaSistema f = [] {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<ConsultaSistema>(
                       reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQuerySystemInformation")))
                 : nullptr;
  }();
  return f;
}

std::uint64_t de(const FILETIME& f) { return (std::uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime; }

}  // namespace

std::optional<std::string> disk_performance_of_device(unsigned, unsigned) { return std::nullopt; }

bool GetSystemTimes(std::uint64_t& idle, std::uint64_t& kernel, std::uint64_t& user) {
  FILETIME i{}, k{}, u{};
  if (!::GetSystemTimes(&i, &k, &u)) return false;
  idle = de(i);
  kernel = de(k);
  user = de(u);
  return true;
}

DWORD NtQuerySystemInformation(std::uint32_t clase, void* buffer, std::uint32_t tam, std::uint32_t* devuelto) {
  // Only the process table is a class of this layer's.
  if (clase != kSystemProcessInformation) return kStatusInvalidInfoClass;
  const ConsultaSistema f = consulta();
  if (!f) return kStatusInvalidInfoClass;
  ULONG n = 0;
  const LONG r = f(clase, buffer, tam, &n);
  if (devuelto) *devuelto = n;
  return static_cast<DWORD>(r);
}

}  // namespace win
