#pragma once
// What the program knows of ATA SMART attributes (names, explanations,
// classes), the unit of the host totals, the NVMe critical-warning texts, the
// NVMe health log decoder, and the readers of the device descriptor, the SMART
// pages and the temperature property on a handle the caller owns.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "win/volumen.h"

namespace salud {

enum class AttributeClass : std::uint8_t {
  kOther = 0,
  kDamage = 1,
  kTransferCrc = 2,
  kTemperature = 3,
  kHours = 4,
  kCounts = 5,
  kLifePercent = 6,
  kWritten = 7,
  kRead = 8,
  kPowerLoss = 9,
};

struct SmartAttributeInfo {
  std::uint8_t id;
  AttributeClass clase;
  const char* nombre;
  const char* nombre_en;
  const char* explicacion;
  const char* explicacion_en;
};

// The 51 known attributes, ascending id.
std::span<const SmartAttributeInfo> smart_attribute_table();
const SmartAttributeInfo* find_smart_attribute(std::uint8_t id);

// Bytes one raw unit of attributes 241 and 242 stands for, by model text.
std::uint64_t smart_total_unit(std::string_view modelo);

struct NvmeWarning {
  std::string texto;
  std::string texto_en;
  bool grave = false;
};
// One entry per set bit 0..5, in bit order.
std::vector<NvmeWarning> nvme_warning_texts(std::uint8_t aviso);

// An unsigned 128-bit log counter.
struct Contador128 {
  std::uint64_t bajo = 0;
  std::uint64_t alto = 0;
  // The value, or the largest 64-bit value when it does not fit.
  std::uint64_t saturado() const;
};

struct NvmeHealthLog {
  std::uint8_t aviso_critico = 0;
  std::uint8_t reserva = 0;
  std::uint8_t reserva_umbral = 0;
  std::uint8_t usado = 0;
  bool compuesta_valida = false;
  std::int32_t compuesta = 0;  // °C
  std::vector<std::int32_t> sensores;
  Contador128 unidades_leidas, unidades_escritas, lecturas, escrituras, tiempo_ocupado, ciclos, horas,
      apagados_inseguros, errores_medio, entradas_errores;
  std::uint32_t minutos_aviso = 0;
  std::uint32_t minutos_critica = 0;
};
inline constexpr std::size_t kNvmeHealthLogMinimum = 216;
// Nothing under 216 bytes or for a page of zeros.
std::optional<NvmeHealthLog> parse_nvme_health_log(std::string_view pagina);

struct DeviceDescriptor {
  std::string modelo;
  std::string firmware;
  std::string serie;
  std::uint32_t bus = 0;
};
inline constexpr std::size_t kDeviceDescriptorMinimum = 36;
std::optional<DeviceDescriptor> read_device_descriptor(win::Dispositivo& h);
// The decoding of a descriptor's bytes (what the reader applies to its answer).
std::optional<DeviceDescriptor> parse_device_descriptor(std::string_view bytes);

inline constexpr std::uint8_t kSmartReadData = 0xD0;
inline constexpr std::uint8_t kSmartReadThresholds = 0xD1;
// A 512-byte page, or the system error.
std::variant<std::string, win::DWORD> read_smart_page(win::Dispositivo& h, std::uint8_t feature);

struct TemperatureReading {
  std::int32_t actual = 0;
  std::optional<std::int32_t> aviso;
  std::optional<std::int32_t> critica;
};
std::optional<TemperatureReading> read_temperature_property(win::Dispositivo& h);
std::optional<TemperatureReading> parse_temperature_property(std::string_view bytes);

}  // namespace salud
