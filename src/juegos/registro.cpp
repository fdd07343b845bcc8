/*
 * Builds the common part of a game record and writes records as JSON. make_game_entry sets
 * identity, name and folder; sizes, dates, drive and flags keep their defaults until the scanners
 * fill them in.
 */
#include "juegos/registro.h"

#include "win/proceso.h"
#include "plataforma/campos_json.h"

namespace juegos {

InstalledGame make_game_entry(std::string tienda, std::string id_tienda, std::string nombre, std::string_view carpeta) {
  InstalledGame j;
  // Must come before the moves below, which give both parts away.
  j.id = tienda + "|" + id_tienda;
  j.tienda = std::move(tienda);
  j.id_tienda = std::move(id_tienda);
  j.nombre = std::move(nombre);
  // nlohmann's dump throws on invalid UTF-8 by default, so the folder is converted before it is
  // stored.
  j.carpeta = win::utf8_lossy(carpeta);
  return j;
}

nlohmann::ordered_json to_json(const InstalledGame& g) {
  using G = InstalledGame;
  return plataforma::json_de_campos(g, "id", &G::id, "tienda", &G::tienda, "id_tienda", &G::id_tienda, "nombre",
                                    &G::nombre, "bytes", &G::bytes, "tam_conocido", &G::tam_conocido, "carpeta",
                                    &G::carpeta, "disco", &G::disco, "ultimo_uso", &G::ultimo_uso, "actualizado",
                                    &G::actualizado, "desinstalador", &G::desinstalador, "flatpak", &G::flatpak);
}

}  // namespace juegos
