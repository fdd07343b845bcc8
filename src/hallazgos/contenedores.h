#pragma once
// What Docker and Podman say could be freed, offered as their own prune
// commands.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "corrida/analisis.h"
#include "hallazgos/pasos.h"

namespace hallazgos {

inline constexpr std::uint64_t UMBRAL_PODA = 1'048'576;  // 1 MiB
inline constexpr std::uint64_t LIMITE_MOTOR_SEGUNDOS = 30;

struct EngineDiskUsage {
  std::uint64_t imagenes = 0, contenedores = 0, volumenes = 0, cache = 0;
  bool operator==(const EngineDiskUsage&) const = default;
};

// The engine's installed command-line program below ProgramFiles or
// ProgramW6432 ("podman": RedHat\Podman\podman.exe, else Docker's), or none.
std::optional<std::string> find_container_engines(std::string_view motor);

// Adds one report record's reclaimable amount to the total of its "Type".
void parse_engine_disk_usage(EngineDiskUsage& uso, const nlohmann::json& registro);

// A size as the engines print it ("1.2GB (45%)", "2G", "300kB"), or none.
std::optional<std::uint64_t> parse_size_text(std::string_view texto);

// A whole report: one JSON array, or one JSON object a line (unreadable
// lines skipped); none when it does not read or no line does.
std::optional<EngineDiskUsage> parse_engine_report(std::string_view salida);

// Appends the item of one prune command when it frees at least 1 MiB.
void container_prune_item(std::vector<corrida::Item>& items, std::string_view nombre, std::string_view motor,
                          std::string_view plantilla, std::uint64_t bytes, const std::optional<std::string>& nota,
                          std::string_view argumentos);

// The `docker` and `podman` findings, in that order.
void container_engines_step(const corrida::FindingsInput& e, Trabajo& t);

}  // namespace hallazgos
