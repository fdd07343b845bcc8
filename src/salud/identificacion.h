#pragma once
// From a drive letter to the physical disk under it and how that disk is
// attached: bus, medium, SATA or PCIe link, temperatures and TRIM, straight
// from the devices. Plus the drive-argument helpers of the disk commands.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "salud/consultas.h"
#include "salud/disco_fisico.h"
#include "salud/inventario.h"
#include "salud/lectores_pendientes.h"

namespace salud {

struct VolumeDiskInfo {
  std::string bus;
  std::string medium;  // "SSD", "HDD" or empty
  std::optional<std::uint32_t> disk_number;
  std::optional<std::uint8_t> pcie_generation;
  bool operator==(const VolumeDiskInfo&) const = default;
};

struct SataLink {
  std::optional<double> sata_current_gbps;
  std::optional<double> sata_max_gbps;
  bool operator==(const SataLink&) const = default;
};

struct DiskLinkInfo {
  std::optional<SataLink> sata;
  std::optional<NvmeHealthTemperatures> nvme_health_log;
  std::string model;
  std::string firmware;
  std::string bus;
  std::string medium;
  std::optional<std::int32_t> warning_temp_c;
  std::optional<std::int32_t> critical_temp_c;
  std::optional<std::int32_t> current_temp_c;
  std::optional<PcieLink> pcie_link;
  TrimState trim_enabled = TrimState::desconocido;
  bool operator==(const DiskLinkInfo&) const = default;
};

// The parts of a STORAGE_DEVICE_DESCRIPTOR these probes use.
struct DeviceDescriptor {
  std::string product;
  std::string revision;
  std::uint32_t bus_type = 0;
};
std::optional<DeviceDescriptor> read_descriptor_of(win::Dispositivo& h);
// Seek penalty: "HDD", "SSD" or "".
std::string read_medium_of(win::Dispositivo& h);

VolumeDiskInfo identify_volume_disk(std::string_view letra);
DiskLinkInfo probe_disk_link(std::uint32_t numero);

// The NVMe health log of an open drive (log page 2), decoded; nothing when
// the page cannot be had or decoded.
std::optional<NvmeHealthTemperatures> read_nvme_health_temperature(win::Dispositivo& h);

std::optional<std::uint32_t> find_disk_number_for_letter(const DiskInventoryCache& cache, std::string_view letra);
// "X:" in `letra`, or the error text "Letra de unidad inválida: " + the text as given.
struct LetraNormalizada {
  std::optional<std::string> letra;
  std::string error;
};
LetraNormalizada normalize_drive_letter(std::string_view letra);
// (free bytes, total bytes) of "X:"; nothing when the system cannot tell.
std::optional<std::pair<std::uint64_t, std::uint64_t>> volume_free_space(std::string_view letra);

}  // namespace salud
