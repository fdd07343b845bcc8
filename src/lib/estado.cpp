/*
 * Holds the data folder, the action list and the counter that hands out action ids, which only
 * moves up.
 */
#include "lib/estado.h"

namespace lib {

Estado::Estado(std::string carpeta) : carpeta_datos(std::move(carpeta)) {}

void Estado::set_journal(std::vector<Accion> lista) {
  // Worked out first, because the next line moves the list away.
  auto siguiente = next_action_id(lista);
  acciones.set(std::move(lista));
  raise_next_action_id(siguiente);
}

std::uint64_t Estado::take_action_id() { return siguiente_accion.fetch_add(1); }

void Estado::raise_next_action_id(std::uint64_t minimo) {
  auto actual = siguiente_accion.load();
  // A failed exchange reloads actual, so a higher value set meanwhile by another thread ends the
  // loop and is kept.
  while (actual < minimo && !siguiente_accion.compare_exchange_weak(actual, minimo)) {
  }
}

}  // namespace lib
