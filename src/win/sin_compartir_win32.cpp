#include "win/interno_win32.h"
#include "win/sin_compartir.h"

namespace win {

CodigoError open_unshared_for_read(std::string_view ruta) {
  auto larga = w32::ruta_larga(ruta);
  if (!larga) return kErrorPathNotFound;
  // Share mode 0: any other open handle to the file refuses this one.
  w32::Handle h(::CreateFileW(larga->c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return h.valid() ? kErrorSuccess : w32::ultimo_error();
}

}  // namespace win
