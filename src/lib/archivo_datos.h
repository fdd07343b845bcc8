#pragma once
// Small file steps shared by the writers of the data files.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "win/resultado.h"

namespace lib {

// Now, in Unix seconds (through the layer's injectable clock), floored at 0.
std::uint64_t unix_seconds_now();

// "C:\a\b.json" -> "C:\a"; "C:\b.json" -> "C:\"; nothing without a separator.
std::optional<std::string> parent_folder(std::string_view ruta);

// Moves a damaged data file out of the way in its folder: the extension
// "json" becomes "bak-<secs>" (or ".bak-<secs>" is appended), with "-2",
// "-3", ... when that name is taken, so an earlier copy is never replaced.
// Answers the new path, or nothing when the file could not be moved.
std::optional<std::string> keep_aside(std::string_view ruta);

// Writes `datos` to `temporal` (created or truncated), flushes it to disk
// and closes it; on failure the temporary file is removed.
win::CodigoError write_temporary(std::string_view temporal, std::string_view datos);

// write_temporary, then renames it over `destino`. On any failure the temporary file
// is removed and the code answered.
win::CodigoError write_via_temporary(std::string_view temporal, std::string_view destino,
                                std::string_view datos);

// Removes the temporary files a writer of this program left in `carpeta`
// when its process ended mid-write: "<name>.<pid>.tmp" or
// "<name>.<pid>-<n>.tmp" whose process no longer runs. Answers how many.
std::size_t remove_stale_temporaries(std::string_view carpeta);

}  // namespace lib
