#pragma once
// The storage events of Windows' System log: the query, the attribution of
// each event to a physical disk, its texts and gravity, the kinds counted
// into a health record's summary.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "salud/informe.h"

namespace salud {

struct StorageEvent {
  std::string fecha;
  std::int64_t segundos = 0;
  std::string origen;
  std::uint32_t id = 0;
  std::string nivel;
  std::string gravedad;
  std::optional<std::uint32_t> disco;
  std::string dispositivo;
  std::string titulo;
  std::string titulo_en;
  std::string explicacion;
  std::string explicacion_en;
  std::string mensaje_windows;
};

nlohmann::ordered_json to_json(const StorageEvent& e);

enum class StorageEventKind { reset, retry, bad_sector, file_system, removal, controller, other };

// What one query knows of where the disks are.
struct EventLookupTables {
  std::map<std::uint8_t, std::vector<std::uint32_t>> puertos;  // SCSI port -> disks on it
  std::map<std::string, std::uint32_t> volumenes;              // "\device\harddiskvolumen" -> disk
  std::map<char, std::uint32_t> letras;                        // letter as Windows lists it -> disk
};

// The query of the last `dias` days, as PowerShell runs it.
std::string storage_events_script(std::uint64_t dias);

// The tables as the drives and volumes answer now.
EventLookupTables build_event_lookup_tables();

// One candidate of the script's answer; nothing without a numeric id.
std::optional<StorageEvent> describe_storage_event(const nlohmann::json& candidato, const EventLookupTables& tablas);
// The script's whole answer, newest first (stable on equal times).
std::vector<StorageEvent> parse_storage_events(std::string_view salida, const EventLookupTables& tablas);

// "yyyy-MM-ddTHH:mm:ssZ" as Unix seconds; 0 when it cannot be read.
std::int64_t event_time_seconds(std::string_view fecha);
// Days from 1970-01-01 in the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t anio, unsigned mes, unsigned dia);

// The last `dias` days of storage events, newest first; nothing when
// PowerShell could not run or did not finish within 90 s.
std::optional<std::vector<StorageEvent>> map_storage_events_to_disks(std::uint64_t dias);

StorageEventKind classify_storage_event(std::string_view proveedor, std::uint32_t id);

// Counts the events of the report's disk into `registro` (30 days) and
// scores the report again.
void apply_event_summary(HealthReport& r, const std::vector<StorageEvent>& eventos);

}  // namespace salud
