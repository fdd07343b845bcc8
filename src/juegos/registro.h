#pragma once
// One installed game of one store, as the games view receives it.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace juegos {

struct InstalledGame {
  std::string id;      // "<tienda>|<id_tienda>"
  std::string tienda;  // steam, epic, gog
  std::string id_tienda;
  std::string nombre;
  std::uint64_t bytes = 0;
  bool tam_conocido = false;
  std::optional<std::string> carpeta;
  std::string disco;  // "D:" or empty
  std::optional<std::uint64_t> ultimo_uso, actualizado;
  bool desinstalador = false;
  bool flatpak = false;
};

InstalledGame make_game_entry(std::string tienda, std::string id_tienda, std::string nombre, std::string_view carpeta);

// The twelve keys in their order, absent values as null.
nlohmann::ordered_json to_json(const InstalledGame& j);

}  // namespace juegos
