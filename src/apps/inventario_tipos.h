#pragma once
// One installed application as the interface receives it.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace apps {

struct InstalledApp {
  std::string id;
  std::string nombre;
  std::string editor;
  std::string version;
  std::uint64_t bytes = 0;
  bool tam_conocido = false;
  std::optional<std::int64_t> instalada;
  std::optional<std::int64_t> ultimo_uso;
  bool corre_solo = false;
  std::optional<std::string> carpeta;
  bool de_tienda = false;
  bool se_puede_desinstalar = false;
};

// The twelve keys in their order; absent values as null.
nlohmann::ordered_json to_json(const InstalledApp& a);

}  // namespace apps
