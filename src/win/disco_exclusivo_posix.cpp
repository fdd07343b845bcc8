#include "win/disco_exclusivo.h"

#include "win/discos_fisicos.h"
#include "win/errores.h"
#include "win/respaldo_borrable.h"
#include "win/respaldo_borrable_interno.h"

namespace win {

CodigoError open_physical_drive_unshared(std::uint32_t numero) {
  const auto d = find_physical_disk(numero);
  if (!d || d->respaldo.empty()) return kErrorFileNotFound;
  return interno::unshared_open_answer(backing_facts(d->numero, d->respaldo));
}

}  // namespace win
