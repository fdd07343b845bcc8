#pragma once
// The sizes the stores do not state, measured on disk within 60 s a call.
#include <chrono>
#include <vector>

#include "juegos/registro.h"

namespace juegos {

inline constexpr auto kPlazoMedida = std::chrono::seconds(60);

// In list order, one parallel walk per game of unknown size with a folder;
// past the deadline the rest stay unmeasured, and so does a game whose walk
// the deadline cut or whose folder could not be listed at all.
void measure_game_folders(std::vector<InstalledGame>& juegos);

}  // namespace juegos
