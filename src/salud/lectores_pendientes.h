#pragma once
// Seam: the health readers this code needs (the storage device descriptor is
// read here; the temperature property and the NVMe health log decoder belong
// to the health record). Until those are installed with
// set_temperature_readers, every temperature answer is "none", so samples and
// link probes carry no temperature. The installed readers are plain
// functions of the drive handle and must be callable from any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "win/volumen.h"

namespace salud {

// What the link probe and the sampler read of a decoded NVMe health log.
struct NvmeHealthTemperatures {
  std::optional<std::int32_t> composite_c;  // valid composite temperature
  std::vector<std::int32_t> sensores_c;     // valid sensor temperatures
  bool operator==(const NvmeHealthTemperatures&) const = default;
};

// What the storage temperature property (52) tells.
struct TemperatureReading {
  std::optional<std::int32_t> actual;
  std::optional<std::int32_t> aviso;
  std::optional<std::int32_t> critica;
};

using TemperaturePropertyReader = std::function<std::optional<TemperatureReading>(win::Dispositivo&)>;
// Decodes a 512-byte NVMe health log page.
using NvmeHealthLogParser = std::function<std::optional<NvmeHealthTemperatures>(std::string_view pagina)>;

// Empty functions put the seam back (no temperature).
void set_temperature_readers(TemperaturePropertyReader propiedad, NvmeHealthLogParser registro_nvme);

std::optional<TemperatureReading> read_temperature_property_seam(win::Dispositivo& h);
std::optional<NvmeHealthTemperatures> parse_nvme_health_log_seam(std::string_view pagina);

}  // namespace salud
