#pragma once
// The leftover step: big folders, unchanged for 180 days, that programs no
// longer installed left in the application-data folders.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "corrida/analisis.h"
#include "hallazgos/pasos.h"

namespace restos {

inline constexpr std::uint64_t UMBRAL_RESTOS = 52'428'800;  // 50 MiB
inline constexpr std::uint64_t EDAD_RESTOS = 15'552'000;    // 180 days

// true when the folder must not be offered: it cannot be listed, holds more
// than 400 entries, or holds (down to four levels below) something personal,
// a virtual machine or a program.
bool protected_folder_words(std::string_view carpeta, std::uint8_t profundidad);

// The paths of the WSL and Docker Desktop virtual-disk files; the disk tools
// above this folder build the list, the command layer hands it in.
using VirtualDiskPaths = std::function<std::vector<std::string>()>;

// Appends at most one `restos_programas` finding. A folder whose path starts
// one of the virtual-disk paths (asked once, when a folder gets that far) is
// never offered.
void program_leftovers_step(const corrida::FindingsInput& e, hallazgos::Trabajo& t, const VirtualDiskPaths& discos);

}  // namespace restos
