#include "win/paquete.h"

#include "win/entorno.h"
#include "win/interno_win32.h"

extern "C" {
// kernel32 (Windows 8 and later), as Microsoft documents it; mingw's headers
// may lack it.
__declspec(dllimport) LONG __stdcall GetCurrentPackageFamilyName(UINT32* largo, PWSTR nombre);
}

namespace win {

// QUORVANE_PAQUETE, when set, stands for the package (tests); else the system's.
std::optional<std::string> GetCurrentPackageFamilyName() {
  if (auto v = host_variable("QUORVANE_PAQUETE"); v && !v->empty()) return v;
  UINT32 largo = 0;
  if (::GetCurrentPackageFamilyName(&largo, nullptr) != ERROR_INSUFFICIENT_BUFFER || largo == 0) return std::nullopt;
  std::wstring b(largo, L'\0');
  if (::GetCurrentPackageFamilyName(&largo, b.data()) != ERROR_SUCCESS) return std::nullopt;
  if (largo > 0 && b[largo - 1] == L'\0') --largo;
  return w32::utf8(std::wstring_view(b.data(), largo));
}

}  // namespace win
