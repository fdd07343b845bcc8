#pragma once
// descartados.json: the postponed findings, "<regla>|<ruta>" -> `hasta`
// (Unix seconds); an item stays aside while now is below `hasta`.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace lib {

inline constexpr std::string_view ARCHIVO_DESCARTES = "descartados.json";
// "For ever" for the earlier form of the file, a list of keys.
inline constexpr std::uint64_t kPospuestoSiempre = 18446744073709551615ull;

using PostponedMap = std::map<std::string, std::uint64_t>;

// Entries whose `hasta` has come are left out. A missing, empty or blank
// file gives an empty map; the earlier form (a JSON array of keys) gives each
// key for ever; an object gives its members whose value is a whole number
// within 64 bits (a key given twice keeps its last value; any other member is
// skipped alone). Anything else (not JSON, trailing text, a bad byte, a list
// with a member that is not a text) is kept aside as descartados.bak-<secs>,
// so the next write cannot erase what it held, and gives an empty map.
PostponedMap load_dismissed_suggestions(std::string_view ruta);

// The file's text: "{}", or one "key": number per line, two spaces in.
std::string format_postponed_file(const PostponedMap& mapa);
// Written whole through the atomic writer; a failure leaves the old file
// and is answered (callers go on: the map in memory is the truth).
unsigned write_postponed_file(std::string_view ruta, const PostponedMap& mapa);

}  // namespace lib
