/*
 * Joins the games of the stores into one list, gives each its drive and sorts it. Epic and GOG are
 * scanned and measured as a separate task while this thread handles Steam, and the results are
 * merged after the wait. Drives are assigned on the merged list, before sorting.
 */
#include "juegos/juegos.h"

#include <algorithm>

#include "escaneo/discos.h"
#include "juegos/epic_gog.h"
#include "juegos/steam.h"
#include "juegos/tamanos.h"
#include "lib/tarea_aparte.h"
#include "plataforma/texto.h"
#include "win/ruta_windows.h"

namespace juegos {

std::string drive_of_folder(std::string_view carpeta, const std::vector<plataforma::Disco>& discos) {
  const std::string c = plataforma::to_lower_unicode(carpeta);
  const plataforma::Disco* mejor = nullptr;
  std::size_t largo = 0;
  for (const auto& d : discos) {
    std::string_view raiz = d.raiz;
    raiz = win::trim_trailing_backslashes(raiz);
    const std::string r = plataforma::to_lower_unicode(raiz);
    // The backslash test keeps a root "C:\Datos" from claiming "C:\Datos2". For "D:\Juegos\X", a
    // volume mounted at "D:\Juegos" (9 characters) beats the root "D:" (2).
    const bool dentro = c == r || (c.size() > r.size() && c.starts_with(r) && c[r.size()] == '\\');
    if (dentro && (!mejor || r.size() > largo)) {
      mejor = &d;
      largo = r.size();
    }
  }
  if (mejor) return mejor->letra;
  if (win::starts_with_drive(carpeta)) return std::string(1, plataforma::ascii_upper(carpeta[0])) + ":";
  return {};
}

void sort_games(std::vector<InstalledGame>& juegos) {
  std::vector<std::pair<std::string, std::size_t>> claves;
  claves.reserve(juegos.size());
  // Each name is lower-cased once here instead of in every comparison; the index leads back to the
  // game.
  for (std::size_t i = 0; i < juegos.size(); ++i)
    claves.emplace_back(plataforma::to_lower_unicode(juegos[i].nombre), i);
  std::stable_sort(claves.begin(), claves.end(), [&](const auto& a, const auto& b) {
    if (juegos[a.second].bytes != juegos[b.second].bytes) return juegos[a.second].bytes > juegos[b.second].bytes;
    return a.first < b.first;
  });
  // Games are moved only after sorting, because the comparison still reads their sizes from the
  // original vector.
  std::vector<InstalledGame> r;
  r.reserve(juegos.size());
  for (const auto& [_, i] : claves) r.push_back(std::move(juegos[i]));
  juegos = std::move(r);
}

std::vector<InstalledGame> list_installed_games() {
  // Epic and GOG on a thread of their own (on this one, after Steam, when it
  // cannot start); one that throws leaves Steam's games alone.
  lib::TareaAparte<std::vector<InstalledGame>> otras(scan_epic_gog_games);
  auto lista = scan_steam_library();
  measure_game_folders(lista);
  // An empty result here leaves the list with Steam's games alone.
  if (auto resto = otras.esperar())
    for (auto& g : *resto) lista.push_back(std::move(g));
  const auto discos = escaneo::list_drives();
  for (auto& g : lista)
    if (g.carpeta) g.disco = drive_of_folder(*g.carpeta, discos);
  sort_games(lista);
  return lista;
}

nlohmann::ordered_json juegos() {
  nlohmann::ordered_json r = nlohmann::ordered_json::array();
  for (const auto& g : list_installed_games()) r.push_back(to_json(g));
  return r;
}

}  // namespace juegos
