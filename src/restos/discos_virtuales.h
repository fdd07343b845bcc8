#pragma once
// The virtual-disk files of WSL distributions and Docker Desktop. Until the
// disk tools read them from their own records, this stand-in reports every
// .vhd and .vhdx file below a folder, at any depth (links not followed), so a
// folder holding one is never offered.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace restos {

struct DiscoVirtual {
  std::string ruta;    // full path of the disk file
  std::string nombre;  // file name
  std::string tipo;    // "vhd" or "vhdx"
  std::uint64_t bytes = 0;
  std::string distro;  // unknown to the stand-in: empty
};

std::vector<DiscoVirtual> find_wsl_disks(std::string_view debajo_de);

}  // namespace restos
