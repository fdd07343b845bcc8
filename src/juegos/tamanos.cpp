/*
 * Fills in missing game sizes by walking each folder, with one deadline shared by the whole list.
 */
#include "juegos/tamanos.h"

#include "corrida/lugares.h"
#include "win/reloj.h"

namespace juegos {

void measure_game_folders(std::vector<InstalledGame>& juegos) {
  const auto plazo = win::monotono() + kPlazoMedida;
  const auto vencido = [plazo] { return win::monotono() > plazo; };
  for (auto& j : juegos) {
    if (j.tam_conocido || !j.carpeta) continue;
    if (vencido()) return;
    const auto m = corrida::measure_folder_on_disk(*j.carpeta, vencido, corrida::Alcance::bytes);
    // A walk the deadline cut has only a partial total, so it is dropped.
    if (vencido()) return;
    if (!m.listada) continue;
    j.bytes = m.bytes;
    j.tam_conocido = true;
  }
}

}  // namespace juegos
