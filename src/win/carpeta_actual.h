#pragma once
// The process's current folder and full paths (GetCurrentDirectoryW,
// GetFullPathNameW), in Windows form through the drive map.
#include <string>
#include <string_view>

#include "win/resultado.h"

namespace win {

// The current folder; fails when no drive of the map holds it.
Resultado<std::string> GetCurrentDirectoryW();

// An absolute path for a relative one, by text alone, as Windows does:
// "x\y" and ".\x" against the current folder, "\x" against its drive's root,
// "D:x" against D:'s root (no per-drive folders here). "/" becomes "\",
// "." and ".." components are resolved, repeated separators collapse. An
// absolute path is only tidied. A network path (\\...) is kept as it is.
Resultado<std::string> GetFullPathNameW(std::string_view ruta);

// The same against a given current folder (tests, and callers that have one).
std::string full_path_from(std::string_view ruta, std::string_view carpeta_actual);

}  // namespace win
