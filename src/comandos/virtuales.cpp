/*
 * Hands the virtual-disk work on and turns its results into answers: an empty optional becomes a
 * failure with the error text that came along.
 */
#include "comandos/virtuales.h"

#include <utility>

#include "virtuales/achicar.h"
#include "virtuales/lista.h"
#include "virtuales/medir.h"

namespace comandos {

Respuesta discos_virtuales() { return Respuesta::exito(virtuales::to_json(virtuales::find_wsl_disks())); }

Respuesta medir_disco_virtual(std::string_view distro) {
  auto m = virtuales::medir_disco_virtual(distro);
  if (!m.usado) return Respuesta::fallo(std::move(m.error));
  return Respuesta::exito(*m.usado);
}

Respuesta achicar_disco_virtual(Estado& e, std::string_view ruta) {
  virtuales::CompactionContext c;
  // Reads the setting each time it is called, so a change made while the work runs is seen at the
  // next call.
  c.solo_mirar = [&e] { return e.ajustes.lock()->solo_mirar; };
  c.registrar = [&e](lib::Accion a) {
    a.id = e.take_action_id();
    update_action_journal(e, std::move(a));
  };
  auto r = virtuales::compact_virtual_disk(c, ruta);
  if (!r.hecho) return Respuesta::fallo(std::move(r.error));
  return Respuesta::exito(virtuales::to_json(*r.hecho));
}

}  // namespace comandos
