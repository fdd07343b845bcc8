// The size a file takes on disk, as the file system reports it (compressed,
// sparse or stored in the MFT record).
#include "win/archivos.h"
#include "win/interno_win32.h"

namespace win {

DWORD GetCompressedFileSizeW(std::string_view ruta, DWORD* alto) {
  auto larga = w32::ruta_larga(ruta);
  if (!larga) return kInvalidFileSize;
  ::DWORD h = 0;
  const ::DWORD bajo = ::GetCompressedFileSizeW(larga->c_str(), &h);
  if (bajo == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR) return kInvalidFileSize;
  if (alto) *alto = h;
  return bajo;
}

}  // namespace win
