#pragma once
// The `juegos` command: every installed game of Steam, Epic Games and GOG
// with its drive, largest first.
#include <vector>

#include <nlohmann/json.hpp>

#include "juegos/registro.h"
#include "plataforma/disco.h"

namespace juegos {

// The drive letter ("D:") of the longest drive root that holds the folder
// (the earlier drive on ties); else the folder's own letter, upper-cased; else "".
std::string drive_of_folder(std::string_view carpeta, const std::vector<plataforma::Disco>& discos);

// Stable: larger bytes first, then the lower-cased name (UTF-8 bytes).
void sort_games(std::vector<InstalledGame>& juegos);

std::vector<InstalledGame> list_installed_games();
nlohmann::ordered_json juegos();

}  // namespace juegos
