// A system disk answers the open without sharing itself; an image file of
// the test double is looked at as on the Linux side.
#include "win/disco_exclusivo.h"

#include "win/discos_fisicos.h"
#include "win/interno_win32.h"
#include "win/respaldo_borrable.h"
#include "win/respaldo_borrable_interno.h"

namespace win {

CodigoError open_physical_drive_unshared(std::uint32_t numero) {
  const auto d = find_physical_disk(numero);
  if (!d || d->respaldo.empty()) return kErrorFileNotFound;
  if (d->respaldo.rfind("\\\\.\\", 0) == 0 || d->respaldo.rfind("\\\\?\\", 0) == 0) {
    w32::Handle h(::CreateFileW(w32::ancho(d->respaldo).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    return h.valid() ? kErrorSuccess : w32::ultimo_error();
  }
  return interno::unshared_open_answer(backing_facts(d->numero, d->respaldo));
}

}  // namespace win
