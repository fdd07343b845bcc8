/*
 * Keeps the in-memory journal and its id counter together. The journal functions hold the list's
 * lock throughout the library call that merges it with the file, so two commands cannot interleave
 * their updates.
 */
#include "comandos/estado.h"

namespace comandos {

Estado::Estado(std::string carpeta) : carpeta_datos(std::move(carpeta)) {}

void Estado::set_journal(std::vector<lib::Accion> lista) {
  // Worked out before the list is moved away, which would leave nothing to count from.
  auto siguiente = lib::next_action_id(lista);
  acciones.set(std::move(lista));
  raise_next_action_id(siguiente);
}

std::uint64_t Estado::take_action_id() { return siguiente_accion.fetch_add(1); }

void Estado::raise_next_action_id(std::uint64_t minimo) {
  auto actual = siguiente_accion.load();
  // A failed exchange reloads `actual`, so a higher value set by another thread ends the loop:
  // from 5, a minimum of 8 gives 8 and 3 changes nothing.
  while (actual < minimo && !siguiente_accion.compare_exchange_weak(actual, minimo)) {}
}

lib::Accion update_action_journal(Estado& estado, lib::Accion nueva) {
  auto acciones = estado.acciones.lock();
  return lib::update_action_journal_in(estado.carpeta_datos, *acciones, estado.siguiente_accion, std::move(nueva));
}

std::optional<lib::Accion> update_action_journal(Estado& estado, std::optional<lib::Accion> nueva,
                                                 const lib::CambioHistorial& cambio) {
  auto acciones = estado.acciones.lock();
  return lib::update_action_journal_in(estado.carpeta_datos, *acciones, estado.siguiente_accion, std::move(nueva),
                                       cambio);
}

std::vector<lib::Accion> refresh_action_journal(Estado& estado) {
  auto acciones = estado.acciones.lock();
  lib::refresh_action_journal_in(estado.carpeta_datos, *acciones, estado.siguiente_accion);
  return *acciones;
}

}  // namespace comandos
