#pragma once
// Reading one of the alert files: small, read whole.
#include <cstdint>
#include <string>
#include <string_view>

#include "win/resultado.h"

namespace alertas {

// The file's bytes; a missing file (or folder) is an empty text, one past
// `max` bytes is ERROR_FILE_TOO_LARGE without being read, any other failure
// the system's code.
win::Resultado<std::string> read_alert_file(std::string_view ruta, std::uint64_t max);

}  // namespace alertas
