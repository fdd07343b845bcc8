#pragma once
// The drive map's test double on the Win32 side: when QUORVANE_UNIDADES names
// a map, each letter it gives stands for its folder, as a subst drive does,
// and the other letters are not there. Without the file both are identity.
#include <optional>
#include <string>

namespace win::w32 {

// Whether the map comes from QUORVANE_UNIDADES (one atomic load).
bool mapa_de_archivo();

// "T:\a" (canonical, without "\\?\") -> "<T's folder>\a". A path already inside
// a folder that stands for another letter is a host path and stays as it is.
// Nothing for a letter the map does not give.
std::optional<std::string> ruta_del_mapa(std::string ruta);

// Back: a host path inside a drive's folder -> that drive's form (the longest
// folder wins); nothing for a path outside all of them. Without the file the
// path itself.
std::optional<std::string> ruta_fuera_del_mapa(std::string ruta);

}  // namespace win::w32
