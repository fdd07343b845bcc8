#include "win/consola.h"

#include "win/archivos.h"
#include "win/interno_win32.h"

namespace win {

namespace {
::HANDLE real(HANDLE h) { return reinterpret_cast<::HANDLE>(h); }
HANDLE nuestro(::HANDLE h) { return reinterpret_cast<HANDLE>(h); }
}  // namespace

HANDLE GetStdHandle(DWORD cual) { return nuestro(::GetStdHandle(cual)); }

DWORD GetFileType(HANDLE h) {
  if (h == kNullHandle || h == kInvalidHandleValue) return kFileTypeUnknown;
  return static_cast<DWORD>(::GetFileType(real(h)) & ~::DWORD{FILE_TYPE_REMOTE});
}

DWORD GetFileType(const Archivo& a) {
  if (!a.is_open()) return kFileTypeUnknown;
  return GetFileType(nuestro(w32::de_descriptor(a.descriptor_for_layer())));
}

bool AttachConsole(DWORD proceso) {
  if (proceso != kAttachParentProcess) return false;
  return ::AttachConsole(ATTACH_PARENT_PROCESS) || ::GetLastError() == ERROR_ACCESS_DENIED;  // already attached
}

Resultado<HANDLE> open_console_output() {
  ::HANDLE h = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  if (h == w32::ninguno()) return Resultado<HANDLE>::fallo(w32::ultimo_error());
  return nuestro(h);
}

bool SetStdHandle(DWORD cual, HANDLE h) { return ::SetStdHandle(cual, real(h)) != 0; }

}  // namespace win
