#pragma once
// One disk's health answer (the record, its events, the history comparison
// and the write-pace life estimate), the count of recent storage warnings,
// and the health document of every disk for the command line.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "salud/disco_fisico.h"
#include "salud/eventos.h"
#include "salud/historial_salud.h"
#include "salud/informe.h"
#include "win/resultado.h"

namespace salud {

struct DiskHealthResult {
  std::optional<std::uint64_t> anterior;
  std::vector<std::string> empeoro;
  HealthReport salud;
  std::vector<StorageEvent> errores;
  std::vector<StorageEvent> sin_disco;
};

nlohmann::ordered_json to_json(const DiskHealthResult& r);

// The event query of the last N days (map_storage_events_to_disks); tests and
// benchmarks put another in its place.
using EventQuery = std::function<std::optional<std::vector<StorageEvent>>(std::uint64_t dias)>;
// The health record builder (build_health_report).
using ReportBuilder = std::function<std::variant<HealthReport, std::string>(std::uint32_t numero)>;

// This disk's events and those of no disk, in list order.
void split_events(const std::vector<StorageEvent>& eventos, std::uint32_t numero, DiskHealthResult& r);

// The write-pace fields of vida_restante from the oldest snapshot of the
// disk between 7 and 120 days old.
void apply_write_pace(HealthReport& r, const std::vector<FotoSalud>& fotos, std::uint64_t ahora);

// The whole answer of `salud_disco`, or the builder's error text.
std::variant<DiskHealthResult, std::string> disk_health(std::string_view carpeta_datos, std::uint32_t numero,
                                                        const ReportBuilder& construir, const EventQuery& consulta);
std::variant<DiskHealthResult, std::string> disk_health(std::string_view carpeta_datos, std::uint32_t numero);

// The query window of `avisos_desde`: 1 to 90 days.
std::uint64_t warning_window_days(std::uint64_t ahora, std::int64_t desde);
// Storage events of the disk at or after `desde`; 0 when the query fails.
std::uint32_t count_warnings_since(std::uint32_t numero, std::int64_t desde, const EventQuery& consulta);
std::uint32_t count_warnings_since(std::uint32_t numero, std::int64_t desde);

// The health document of every disk: keys sorted at every depth, two-space
// pretty form, no final newline.
std::string health_report_text(const std::vector<PhysicalDisk>& discos, const ReportBuilder& construir,
                               const EventQuery& consulta);
// Writes the document of a fresh inventory to `ruta` (relative to the current
// folder) as plataforma::write_named_output writes; answers its code.
win::CodigoError health_report_json(std::string_view ruta);

}  // namespace salud
