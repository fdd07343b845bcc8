#pragma once
// The weekly cache cleanup: which of the caches the user marked are due (at
// most once in six and a half days), which found items lie inside them, and
// limpieza-semanal.json, the time each cache was last emptied.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "corrida/tipos.h"

namespace libre {

// key -> Unix seconds of its last weekly cleanup
using WeeklyCleanupTimes = std::unordered_map<std::string, std::uint64_t>;

inline constexpr std::string_view ARCHIVO_SEMANAL = "limpieza-semanal.json";
// Due once more than this has passed: six and a half days, less a second.
inline constexpr std::uint64_t ESPERA_SEMANAL = 561'599;

// Unicode white space off both ends, then every trailing "\"; case kept.
std::string weekly_cache_key(std::string_view ruta);

// A JSON object of unsigned whole numbers and nothing after it; anything
// else (a negative, fractional or too large value, a repeated key) is empty.
WeeklyCleanupTimes parse_weekly_cleanup_times(std::string_view texto);
WeeklyCleanupTimes load_weekly_cleanup_times(std::string_view carpeta_datos);
// Compact, no white space; the members in no defined order.
std::string serialize_weekly_cleanup_times(const WeeklyCleanupTimes& t);
// A failed write is ignored: the caches are due again next time.
void save_weekly_cleanup_times(std::string_view carpeta_datos, const WeeklyCleanupTimes& t);

// The keys of the due entries, in list order (repeats kept). A stamp in the
// future counts as no time passed; no stamp at all is due.
std::vector<std::string> due_weekly_caches(const std::vector<std::string>& semanal, const WeeklyCleanupTimes& t,
                                           std::uint64_t ahora);

// The indexes of the items that are a due cache or lie below one. Paths are
// compared as Windows does, ignoring letter case.
std::vector<std::uint64_t> match_cache_items(const std::vector<corrida::Item>& items,
                                             const std::vector<std::string>& vencidas);

}  // namespace libre
