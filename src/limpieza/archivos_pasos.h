#pragma once
// Pieces of the file kinds that undo shares.
#include <optional>
#include <string>
#include <string_view>

namespace limpieza {

// Where `mover` puts `ruta` for the destination drive `destino`: the folder
// "Quorvane - movido desde <letter>" on that drive, the path below its drive
// kept, the first free name of "name", "name (2)", "name (3)"... Nothing for a
// destination that is not a drive, a path without a drive letter, or a path
// with an empty, "." or ".." step.
std::optional<std::string> move_target_path(std::string_view ruta, std::string_view destino);

}  // namespace limpieza
