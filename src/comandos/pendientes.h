#pragma once
// Intent before action: every command that changes the user's files writes
// its history entry (the items planned, not yet done) before the first item
// moves and completes it after. An entry left unfinished by a process that
// died is settled from the bin and the file system at the next start.
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "comandos/estado.h"
#include "lib/historial.h"
#include "win/resultado.h"

namespace comandos {

// The answer when the entry could not be written: nothing was touched.
std::string unwritable_journal_refusal(win::CodigoError e);
// The warning when the change was made but its completion could not be written.
std::string unrecorded_change_warning(win::CodigoError e);

// Through Estado's list and counter (its lock, then historial.lock).
win::Resultado<lib::Accion> begin_action_entry(Estado& estado, lib::Accion intento);
lib::Anotacion change_action_entry(Estado& estado, std::uint64_t id, std::uint64_t fecha,
                                   const lib::CambioEntrada& cambio, const lib::CambioHistorial& ademas = {});
// The intent replaced by what was done (`hecho`, id and date taken from the
// intent), or removed when nothing was.
lib::Anotacion finish_action_entry(Estado& estado, const lib::Accion& intento, std::optional<lib::Accion> hecho,
                                   const lib::CambioHistorial& ademas = {});

// Settles every unfinished entry whose process no longer runs: an action's
// items that are done (in the bin under the entry's path since its date,
// gone, moved, linked) stay and the rest go; an undo's items that are back
// go. Answers how many entries it settled. Called at start and by the
// changing commands under the exclusive-operation guard.
std::size_t reconcile_unfinished_entries(Estado& estado);

// The same at start, as the long operation it can be (a killed move's delete
// phase): before this returns its guard is taken and `historial`'s latch
// shut, so the window answers at once, a changing call made meanwhile is
// refused with this operation's title and the history waits for the result.
// The settling runs on the thread returned, which lets both go when it ends.
std::thread settle_unfinished_entries_in_background(Estado& estado);

}  // namespace comandos
