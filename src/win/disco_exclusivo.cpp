#include "win/disco_exclusivo.h"

#include "win/discos_fisicos.h"
#include "win/errores.h"
#include "win/respaldo_borrable.h"

namespace win {

CodigoError open_physical_drive_unshared(std::uint32_t numero) {
  const auto d = find_physical_disk(numero);
  if (!d || d->respaldo.empty()) return kErrorFileNotFound;
  const auto h = backing_facts(d->numero, d->respaldo);
  if (h.enlace) return kErrorAccessDenied;
  if (!h.existe) return kErrorFileNotFound;
  if (h.montado || h.con_titulares || h.abierto_por_otro || h.servido_por_lazo || h.sin_exclusiva)
    return kErrorSharingViolation;
  return kErrorSuccess;
}

}  // namespace win
