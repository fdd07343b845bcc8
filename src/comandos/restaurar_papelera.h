#pragma once
// Putting the items of a history entry back from the Recycle Bin: each item
// is paired with the deletion made at the time of its action, and the pairs
// go back 64 per restore, never over anything that exists.
#include <string>
#include <vector>

#include "lib/historial.h"
#include "win/papelera.h"

namespace comandos {

// The outcome of one reversal: every item by its `ruta` as recorded, in at
// most one of the two lists.
struct UndoOutcome {
  std::vector<std::string> devueltos;
  std::vector<std::string> fallidos;
};

inline constexpr std::size_t kLoteRestauracion = 64;

// Of the deletions of one path, the one this action made: the earliest at or
// after `umbral`, else the latest before it. Index into `lista` (not empty).
std::size_t pick_recycle_bin_entry(const std::vector<win::EntradaPapelera>& lista, std::int64_t umbral);

// Never fails as a whole; the bin that cannot be read fails every item.
UndoOutcome undo_recycled_items(const lib::Accion& entrada);

}  // namespace comandos
