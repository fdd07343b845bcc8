#pragma once
// The leftover step: big folders, unchanged for 180 days, that programs no
// longer installed left in the application-data folders.
#include <cstdint>
#include <string_view>

#include "corrida/analisis.h"
#include "hallazgos/pasos.h"

namespace restos {

inline constexpr std::uint64_t UMBRAL_RESTOS = 52'428'800;  // 50 MiB
inline constexpr std::uint64_t EDAD_RESTOS = 15'552'000;    // 180 days

// true when the folder must not be offered: it cannot be listed, holds more
// than 400 entries, or holds (down to four levels below) something personal,
// a virtual machine or a program.
bool protected_folder_words(std::string_view carpeta, std::uint8_t profundidad);

// Appends at most one `restos_programas` finding.
void program_leftovers_step(const corrida::FindingsInput& e, hallazgos::Trabajo& t);

}  // namespace restos
