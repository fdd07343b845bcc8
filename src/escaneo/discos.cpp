#include "escaneo/discos.h"

#include "win/discos_host.h"

namespace escaneo {

int drive_seek_penalty(std::string_view unidad) {
  if (unidad.empty()) return 2;
  const char l = unidad[0];
  if (!((l >= 'A' && l <= 'Z') || (l >= 'a' && l <= 'z'))) return 2;
  const auto r = win::drive_incurs_seek_penalty(l);
  return r ? (*r ? 1 : 0) : 2;
}

}  // namespace escaneo
