#pragma once
// Pieces of the outside-command kinds: the allow-lists and the time limits.
#include <cstdint>
#include <string_view>

namespace limpieza {

inline constexpr std::uint64_t kLimiteOllamaSegundos = 120;
inline constexpr std::uint64_t kLimiteContenedorSegundos = 900;

// One of the Linux package-manager texts, or "sudo snap remove <name>
// --revision=<revision>" with a valid snap name and revision.
bool allowed_linux_command(std::string_view texto);

}  // namespace limpieza
