#pragma once
// Undoing a folder moved to a new drive: only what the move left in the old
// place is removed (links into the new place, its note, an identical
// desktop.ini), then the folder comes back through the move engine, which
// never overwrites.
#include <optional>
#include <string>
#include <string_view>

namespace mudanza {

inline constexpr std::string_view kCarpetaMudanza = "Quorvane - mudanza";

// The link at `enlace` leads to `carpeta` or below it.
bool junction_points_into(std::string_view carpeta, std::string_view enlace);

// Nothing when the folder is back at `ruta`; else why not (never shown: the
// item stays in its entry for a later try).
std::optional<std::string> undo_folder_move(std::string_view ruta, std::string_view destino);

}  // namespace mudanza
