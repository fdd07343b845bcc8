#pragma once
// The health record of one physical disk, built from the drive's own health
// data (NVMe health log or ATA SMART pages), Windows' temperature property and
// its storage reliability counters, then scored. It only reads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "salud/informe.h"

namespace salud {

inline constexpr std::uint64_t kReliabilityScriptLimitSeconds = 30;

// The reliability-counter script of disk `numero` (three lines).
std::string reliability_script(std::uint32_t numero);

// The record, or "No se pudo abrir el disco N: <system text>" when the drive
// does not open (the only failure).
std::variant<HealthReport, std::string> build_health_report(std::uint32_t numero);
std::optional<HealthReport> try_build_health_report(std::uint32_t numero);

// A signed member of a script answer: integers (unsigned ones above the
// signed range saturate), fractions cut toward zero and saturated, texts of
// an optionally signed decimal integer; nothing otherwise.
std::optional<std::int64_t> json_signed_field(const nlohmann::json& valor, std::string_view clave);

// The pieces of the builder, each on bytes already read.
// The attribute rows of an ATA SMART page with its optional threshold page.
std::vector<AttributeRow> smart_attribute_rows(std::string_view valores, const std::string* umbrales,
                                               const std::string& medio, const std::string& modelo);
// The report fields read from the rows (ATA).
void fields_from_smart_rows(HealthReport& r);
// The 17 rows of an NVMe health log and the report fields it gives.
struct NvmeHealthLog;
void apply_nvme_health_log(HealthReport& r, const NvmeHealthLog& log);

}  // namespace salud
