// Test programs on Windows: SystemRoot is the build's folder of stand-in
// tools (bin\windows, beside the program) when it is there, as the Linux
// side's default is, so the tests that call powershell.exe, schtasks.exe, ...
// reach the stand-ins and never the system's own tools. Set before main, on
// the process itself, so no test's cleanup of its own changes puts it back.
#include "win/interno_win32.h"

namespace {

const bool raiz_del_sistema_puesta = [] {
  wchar_t ruta[32768];
  const ::DWORD n = ::GetModuleFileNameW(nullptr, ruta, 32768);
  if (n == 0 || n >= 32768) return false;
  std::wstring carpeta(ruta, n);
  carpeta.resize(carpeta.find_last_of(L'\\') + 1);
  const std::wstring raiz = carpeta + L"windows";
  if (::GetFileAttributesW((raiz + L"\\System32\\cmd.exe").c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  return ::SetEnvironmentVariableW(L"SystemRoot", raiz.c_str()) != 0;
}();

}  // namespace
