#include "juegos/registro.h"

#include "win/proceso.h"

namespace juegos {

InstalledGame make_game_entry(std::string tienda, std::string id_tienda, std::string nombre, std::string_view carpeta) {
  InstalledGame j;
  j.id = tienda + "|" + id_tienda;
  j.tienda = std::move(tienda);
  j.id_tienda = std::move(id_tienda);
  j.nombre = std::move(nombre);
  j.carpeta = win::utf8_lossy(carpeta);
  return j;
}

nlohmann::ordered_json to_json(const InstalledGame& g) {
  auto opt = [](const auto& v) { return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr); };
  nlohmann::ordered_json j;
  j["id"] = g.id;
  j["tienda"] = g.tienda;
  j["id_tienda"] = g.id_tienda;
  j["nombre"] = g.nombre;
  j["bytes"] = g.bytes;
  j["tam_conocido"] = g.tam_conocido;
  j["carpeta"] = opt(g.carpeta);
  j["disco"] = g.disco;
  j["ultimo_uso"] = opt(g.ultimo_uso);
  j["actualizado"] = opt(g.actualizado);
  j["desinstalador"] = g.desinstalador;
  j["flatpak"] = g.flatpak;
  return j;
}

}  // namespace juegos
