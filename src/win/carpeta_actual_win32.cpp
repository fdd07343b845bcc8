#include "win/carpeta_actual.h"

#include <vector>

#include "win/interno_win32.h"

namespace win {

Resultado<std::string> GetCurrentDirectoryW() {
  std::vector<wchar_t> b(MAX_PATH + 1);
  for (;;) {
    const ::DWORD k = ::GetCurrentDirectoryW(static_cast<::DWORD>(b.size()), b.data());
    if (k == 0) return Resultado<std::string>::fallo(w32::ultimo_error());
    if (k < b.size()) return w32::sin_prefijo(std::wstring_view(b.data(), k));
    b.resize(k);
  }
}

}  // namespace win
