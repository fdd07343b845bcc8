#include "win/energia.h"

#include <cstring>

#include "win/energia_lado.h"
#include "win/interno_win32.h"

namespace win {

bool GetSystemPowerStatus(SystemPowerStatus* estado) {
  if (!estado) return false;
  ::SYSTEM_POWER_STATUS s{};
  if (!::GetSystemPowerStatus(&s)) return false;
  // The same layout, byte for byte (mingw-w64 names the fourth byte otherwise).
  static_assert(sizeof s == sizeof *estado);
  std::memcpy(static_cast<void*>(estado), &s, sizeof s);
  return true;
}

bool GlobalMemoryStatusEx(MemoryStatusEx* m) {
  if (!m || m->dwLength != kMemoryStatusExLength) return false;
  ::MEMORYSTATUSEX s{};
  s.dwLength = sizeof s;
  if (!::GlobalMemoryStatusEx(&s)) return false;
  m->dwMemoryLoad = s.dwMemoryLoad;
  m->ullTotalPhys = s.ullTotalPhys;
  m->ullAvailPhys = s.ullAvailPhys;
  m->ullTotalPageFile = s.ullTotalPageFile;
  m->ullAvailPageFile = s.ullAvailPageFile;
  m->ullTotalVirtual = s.ullTotalVirtual;
  m->ullAvailVirtual = s.ullAvailVirtual;
  m->ullAvailExtendedVirtual = s.ullAvailExtendedVirtual;
  return true;
}

namespace {

// Where powrprof lacks the call.
constexpr CodigoError kSinLlamada = ERROR_CALL_NOT_IMPLEMENTED;

static_assert(sizeof(::GUID) == sizeof(Guid));
::GUID a_guid(const Guid& g) {
  ::GUID r{};
  r.Data1 = g.d1;
  r.Data2 = g.d2;
  r.Data3 = g.d3;
  std::memcpy(r.Data4, g.d4, 8);
  return r;
}
Guid de_guid(const ::GUID& g) {
  Guid r;
  r.d1 = g.Data1;
  r.d2 = g.Data2;
  r.d3 = g.Data3;
  std::memcpy(r.d4, g.Data4, 8);
  return r;
}

// powrprof's calls, found at the first use: the overlay call is newer than
// some systems (and Wine), so none of them is a load-time import.
using Activo = ::DWORD(WINAPI*)(::HKEY, ::GUID**);
using Nombre = ::DWORD(WINAPI*)(::HKEY, const ::GUID*, const ::GUID*, const ::GUID*, ::UCHAR*, ::DWORD*);
using Capa = ::DWORD(WINAPI*)(::GUID*);
struct Powrprof {
  Activo activo = nullptr;
  Nombre nombre = nullptr;
  Capa capa = nullptr;
};
const Powrprof& powrprof() {
  static const Powrprof p = [] {
    Powrprof r;
    ::HMODULE m = ::LoadLibraryExW(L"powrprof.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!m) return r;
    r.activo = reinterpret_cast<Activo>(reinterpret_cast<void*>(::GetProcAddress(m, "PowerGetActiveScheme")));
    r.nombre = reinterpret_cast<Nombre>(reinterpret_cast<void*>(::GetProcAddress(m, "PowerReadFriendlyName")));
    r.capa = reinterpret_cast<Capa>(reinterpret_cast<void*>(::GetProcAddress(m, "PowerGetEffectiveOverlayScheme")));
    return r;
  }();
  return p;
}

Resultado<Guid> activo() {
  using R = Resultado<Guid>;
  const auto f = powrprof().activo;
  if (!f) return R::fallo(kSinLlamada);
  ::GUID* g = nullptr;
  if (const ::DWORD e = f(nullptr, &g)) return R::fallo(e);
  if (!g) return R::fallo(kErrorFileNotFound);
  const Guid r = de_guid(*g);
  ::LocalFree(g);
  return r;
}

CodigoError nombre(const Guid& esquema, std::uint8_t* buffer, std::uint32_t* tam) {
  const auto f = powrprof().nombre;
  if (!f) return kSinLlamada;
  const ::GUID g = a_guid(esquema);
  ::DWORD n = *tam;
  const ::DWORD e = f(nullptr, &g, nullptr, nullptr, buffer, &n);
  *tam = n;
  return e;
}

CodigoError capa(Guid* salida) {
  const auto f = powrprof().capa;
  if (!f) return kSinLlamada;
  ::GUID g{};
  if (const ::DWORD e = f(&g)) return e;
  *salida = de_guid(g);
  return kErrorSuccess;
}

const energia_lado::EsquemasDelSistema kSistema{activo, nombre, capa};

}  // namespace

const energia_lado::EsquemasDelSistema* energia_lado::esquemas_del_sistema() { return &kSistema; }

}  // namespace win
