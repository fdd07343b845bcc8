#pragma once
// The Steam games of this computer, from Steam's own files.
#include <string>
#include <string_view>
#include <vector>

#include "juegos/registro.h"

namespace juegos {

// In discovery order (Steam folders, their libraries, each library's
// manifests in listing order); never fails.
std::vector<InstalledGame> scan_steam_library();

// How two spellings of one folder are known as one: its final path (links
// resolved; the path as given when it cannot be opened), trailing separators
// removed, lower-cased.
std::string steam_folder_key(std::string_view ruta);

}  // namespace juegos
