#pragma once
// How much a WSL distribution really uses inside its virtual disk: df run
// inside it through wsl.exe.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace virtuales {

// The last line that is, once trimmed, an unsigned 64-bit decimal number
// with at most one leading "+" (lines end at a line feed; a carriage return
// before it goes).
std::optional<std::uint64_t> parse_df_used(std::string_view salida);

struct Medida {
  std::optional<std::uint64_t> usado;
  std::string error;
};
// `medir_disco_virtual`: refused while an operation is listed; only a
// distribution of a fresh list, matched exactly; 90 s for wsl.exe.
Medida medir_disco_virtual(std::string_view distro);

}  // namespace virtuales
