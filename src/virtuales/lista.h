#pragma once
// The virtual-disk files of the WSL distributions and of Docker Desktop:
// built afresh on every call from the user's WSL registration and Docker
// Desktop's fixed places. Measuring and compaction act only on a path of a
// list built just before.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace virtuales {

struct VirtualDisk {
  std::string ruta;    // without the long-path prefix
  std::string nombre;  // the distribution as registered, or a Docker Desktop label
  std::string tipo;    // "wsl" or "docker"
  std::uint64_t bytes = 0;
  std::optional<std::string> distro;  // "wsl" entries only, equal to nombre
  bool operator==(const VirtualDisk&) const = default;
};

// Keys in the order ruta, nombre, tipo, bytes, distro (null when absent).
nlohmann::ordered_json to_json(const VirtualDisk& d);
nlohmann::ordered_json to_json(const std::vector<VirtualDisk>& lista);

// Largest file first (stable). Never fails: a source that cannot be read
// contributes nothing.
std::vector<VirtualDisk> find_wsl_disks();

// The paths alone, for the steps that must never offer a folder holding one.
std::vector<std::string> wsl_disk_paths();

}  // namespace virtuales
