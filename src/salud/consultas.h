#pragma once
// The direct questions to one physical drive: open it, ask one storage
// property or one protocol page (NVMe identify, NVMe health log, ATA
// identify), decode those pages, find the device instance of each disk number
// and read the PCIe link of a disk's controller. Failures are values.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "win/discos_fisicos.h"
#include "win/volumen.h"

namespace salud {

inline constexpr const char* kSinDatosDelControlador = "el controlador no devolvió datos";

// A Windows error code or a text of our own.
struct FalloConsulta {
  std::variant<win::DWORD, std::string> motivo;
  bool operator==(const FalloConsulta&) const = default;
};

template <class T>
using Consulta = std::variant<T, FalloConsulta>;

using Manejador = std::unique_ptr<win::Dispositivo>;

inline constexpr std::uint32_t kStorageDeviceProperty = 0;
inline constexpr std::uint32_t kStorageDeviceSeekPenaltyProperty = 7;
inline constexpr std::uint32_t kStorageDeviceTrimProperty = 8;
inline constexpr std::uint32_t kStorageDeviceProtocolSpecificProperty = 50;
inline constexpr std::uint32_t kStorageDeviceTemperatureProperty = 52;
inline constexpr std::uint32_t kProtocolTypeAta = 2;
inline constexpr std::uint32_t kProtocolTypeNvme = 3;
inline constexpr std::uint32_t kDataTypeIdentify = 1;
inline constexpr std::uint32_t kDataTypeLogPage = 2;

Consulta<Manejador> open_physical_drive(std::uint32_t numero, win::DWORD acceso);
Consulta<std::string> query_storage_property(win::Dispositivo& h, std::uint32_t propiedad, std::size_t tam);
Consulta<std::string> query_protocol_specific_data(win::Dispositivo& h, std::uint32_t protocolo, std::uint32_t dato,
                                                   std::uint32_t valor, std::size_t tam_pagina);
// Byte 8 of a seek-penalty or TRIM answer; nothing under 9 bytes.
std::optional<bool> one_byte_answer(const std::string& respuesta);

struct NvmeIdentity {
  std::string serial;
  std::string model;
  std::string firmware;
  std::optional<std::int32_t> warning_temp_c;
  std::optional<std::int32_t> critical_temp_c;
};
std::optional<NvmeIdentity> parse_nvme_identify(std::string_view pagina);
// Bytes [inicio, fin) as UTF-8 (invalid sequences as U+FFFD), white space trimmed.
std::string identify_text_field(std::string_view pagina, std::size_t inicio, std::size_t fin);

// What an ATA IDENTIFY DEVICE page tells about the link and the rotation.
struct AtaIdentify {
  std::optional<double> sata_gbps_max;
  std::optional<double> sata_gbps;
  bool no_rota = false;              // nominal rotation rate 1
  std::optional<std::uint32_t> rpm;  // 1025..65534
};
// Nothing for a page under 512 bytes or of 512 zero bytes.
std::optional<AtaIdentify> decode_ata_identify(std::string_view pagina);

// The bus text of a STORAGE_BUS_TYPE value ("" for unknown ones).
std::string bus_type_name(std::uint32_t tipo);

using DiskNumberMap = std::map<std::uint32_t, std::string>;
DiskNumberMap map_disk_numbers_to_devices();

struct PcieLink {
  std::uint8_t current_speed = 0;
  std::uint8_t current_width = 0;
  std::uint8_t max_speed = 0;
  std::uint8_t max_width = 0;
  bool operator==(const PcieLink&) const = default;
};
std::optional<PcieLink> read_pcie_link_property(std::string_view instancia);

}  // namespace salud
