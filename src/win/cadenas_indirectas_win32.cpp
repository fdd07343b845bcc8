#include "win/cadenas_indirectas.h"
#include "win/interno_win32.h"
// After windows.h.
#include <shlwapi.h>

namespace win::interno {

HRESULT indirect_string_from_system(std::string_view fuente, char16_t* salida, std::size_t tam) {
  const std::wstring f = w32::ancho(fuente);
  const UINT n = static_cast<UINT>(std::min<std::size_t>(tam, 0x7FFFFFFF));
  const ::HRESULT r = ::SHLoadIndirectString(f.c_str(), reinterpret_cast<wchar_t*>(salida), n, nullptr);
  if (FAILED(r)) salida[0] = u'\0';
  return static_cast<HRESULT>(r);
}

}  // namespace win::interno
