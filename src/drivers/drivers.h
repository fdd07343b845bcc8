#pragma once
// Driver packages of the driver store and the old ones that may go.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "corrida/analisis.h"
#include "hallazgos/pasos.h"

namespace drivers {

inline constexpr std::uint64_t UMBRAL_PAQUETE = 5'242'880;    // 5 MiB
inline constexpr std::uint64_t UMBRAL_DRIVERS = 104'857'600;  // 100 MiB

struct DriverPackage {
  std::string publicado;  // "oem12.inf"
  std::string inf;        // "gpu.inf"
  std::string carpeta;    // package folder, as listed
  std::vector<std::uint32_t> version;
  std::string proveedor;
  std::string clase;
  std::uint64_t bytes = 0;
  std::uint32_t anio = 0, mes = 0, dia = 0;
  bool en_uso = false;
  bool operator==(const DriverPackage&) const = default;
};

// SystemRoot when it is a drive path of at least 3 bytes, else C:\Windows.
std::string system_root_dir();

// The published names (lower case) that some device's driver key names in
// InfPath; nothing when a class or device key cannot be opened, listed or
// read, so that no package is taken for unused on partial knowledge.
std::optional<std::set<std::string>> driver_names_in_use();

// Packages in the driver store's listing order; empty when a folder cannot
// be listed or the devices cannot be read.
std::vector<DriverPackage> scan_driver_store();

// Superseded, unused, dated packages (printers never), group by group.
std::vector<DriverPackage> pick_removable_drivers(std::vector<DriverPackage> paquetes);

// Fills each package's bytes with its folder's measure, packages side by side.
void measure_driver_packages(std::vector<DriverPackage>& paquetes);

// "Acme · acme.inf · 04/03/21 · 1.2.3".
std::string describe_driver(const DriverPackage& p);

// The `drivers_viejos` finding when the measured removable packages reach 100 MiB.
void old_drivers_step(const corrida::FindingsInput& e, hallazgos::Trabajo& t);

}  // namespace drivers
