#pragma once
// One physical disk of the inventory with its partitions and volumes, the
// parse of the inventory script's answer, and the texts derived from the
// raw facts (Windows status in Spanish, class, typical speed, note).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace salud {

struct DiskVolume {
  std::string letra;
  std::string etiqueta;
  std::string sistema_archivos;
  std::uint64_t tamano = 0;
  std::uint64_t libre = 0;
  std::uint64_t cluster = 0;
  std::string bitlocker;
  std::string bitlocker_en;
  std::string salud;
};

struct DiskPartition {
  std::uint32_t numero = 0;
  std::uint64_t tamano = 0;
  std::string rol;
  std::string rol_en;
  std::string tipo_windows;
  std::string letra;
  std::optional<DiskVolume> volumen;
};

struct PhysicalDisk {
  std::uint32_t numero = 0;
  std::string modelo;
  std::string serie;
  std::string firmware;
  std::string bus;
  std::string medio;  // "SSD", "HDD" or "" (undetermined)
  std::uint64_t tamano = 0;
  std::string estilo_particiones;
  std::string salud_windows;
  std::string salud_windows_es;
  std::string estado_operativo;
  std::string estado_operativo_es;
  std::optional<std::uint32_t> rpm;
  std::uint32_t sector_logico = 0;
  std::uint32_t sector_fisico = 0;
  bool es_sistema = false;
  bool tiene_arranque = false;
  std::optional<bool> trim_activo;
  std::optional<std::uint8_t> pcie_generacion;
  std::optional<std::uint8_t> pcie_generacion_max;
  std::optional<std::uint8_t> pcie_carriles;
  std::optional<double> sata_gbps;
  std::optional<double> sata_gbps_max;
  std::string clase;
  std::string clase_en;
  std::uint64_t velocidad_tipica_mb_s = 0;
  std::vector<DiskPartition> particiones;
  std::string nota;
  std::string nota_en;
};

// The JSON forms, every key always present, in record order.
nlohmann::ordered_json to_json(const DiskVolume& v);
nlohmann::ordered_json to_json(const DiskPartition& p);
nlohmann::ordered_json to_json(const PhysicalDisk& d);
nlohmann::ordered_json to_json(const std::vector<PhysicalDisk>& lista);

// The inventory answer into records, ascending numero; the system drive is a
// text such as "C:". TRIM, link and SATA fields stay null, texts empty.
std::vector<PhysicalDisk> parse_disk_inventory(std::string_view respuesta, std::string_view unidad_sistema);

enum class TrimState { activado, desactivado, desconocido };
// The output of "fsutil behavior query DisableDeleteNotify".
TrimState parse_trim_state(std::string_view texto);
// Each SSD gets the system TRIM state from the answer's `trim` member.
void apply_trim_state(std::vector<PhysicalDisk>& discos, const nlohmann::json& trim);

std::string operational_status_text(std::string_view palabra);
std::optional<std::uint8_t> parse_pcie_generation(std::string_view texto);
std::uint64_t typical_sequential_speed(std::string_view bus, std::string_view medio);
struct ClaseDisco {
  std::string es;
  std::string en;
};
ClaseDisco describe_disk_class(std::string_view bus, std::string_view medio, std::optional<std::uint8_t> generacion);
// Recomputes every derived field from the raw ones; may run any number of times.
void describe_disk_verdict(PhysicalDisk& d);

}  // namespace salud
