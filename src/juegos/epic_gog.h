#pragma once
// The games of Epic Games (its launcher's manifests) and GOG (its client's
// registry key), sizes measured where they are not stated.
#include <string_view>
#include <vector>

#include "juegos/registro.h"

namespace juegos {

// Below HKLM\SOFTWARE in the 32-bit view: one sub-key per installed game.
inline constexpr std::string_view kClaveGog = "SOFTWARE\\GOG.com\\Games";

// Epic games in listing order, then GOG games in registry order; never fails.
std::vector<InstalledGame> scan_epic_gog_games();

}  // namespace juegos
