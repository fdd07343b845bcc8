#pragma once
// The file QUORVANE_UNIDADES names, read the same way on both sides: the map
// that stands in for the machine's drives (tests, image-backed volumes).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "win/unidades.h"

namespace win::interno {

// A member's "carpeta" in its system's form (no trailing separator except a
// root's own); nothing when it is not an absolute folder of that system.
using FormaDeCarpeta = std::function<std::optional<std::string>(const std::string&)>;

// The members of the file, in file order, with only what the file says;
// nothing when it is unreadable or malformed, and the reason in `error`.
std::optional<std::vector<Unidad>> drive_map_file(const std::string& archivo, const FormaDeCarpeta& forma,
                                                  std::string& error);

}  // namespace win::interno
