#pragma once
// descartados.json: the postponed findings, a finding item's path key ->
// `hasta` (Unix seconds).
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace lib {

inline constexpr std::string_view ARCHIVO_DESCARTES = "descartados.json";

// Entries whose `hasta` has come are left out. A missing file gives an empty
// map; one that cannot be read or is not an object of paths to whole
// numbers is kept aside as descartados.bak-<secs> (so a later save cannot
// replace it) and gives an empty map. A member of another type is skipped.
std::map<std::string, std::uint64_t> load_dismissed_suggestions(std::string_view ruta);

}  // namespace lib
