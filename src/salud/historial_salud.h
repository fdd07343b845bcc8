#pragma once
// The health history: snapshots of each disk's health record in salud.json
// (in the data folder), keyed by serial number, and what got worse since the
// last one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "salud/informe.h"

namespace salud {

inline constexpr std::string_view kArchivoSalud = "salud.json";
inline constexpr std::string_view kCerrojoSalud = "salud.lock";
inline constexpr std::size_t kFotosPorSerie = 200;
inline constexpr std::uint64_t kEdadParaFoto = 21600;  // 6 hours

struct FotoSalud {
  std::uint64_t fecha = 0;
  std::string serie;
  std::string modelo;
  std::uint64_t reasignados = 0;
  std::uint64_t pendientes = 0;
  std::uint64_t incorregibles = 0;
  std::uint64_t errores_medio = 0;
  std::optional<std::uint32_t> reserva;
  std::optional<std::uint32_t> desgaste;
  std::optional<std::uint8_t> salud_pct;
  std::optional<std::uint64_t> escritos;
  bool operator==(const FotoSalud&) const = default;
};

struct HealthComparison {
  std::optional<std::uint64_t> anterior;
  std::vector<std::string> empeoro;
};

FotoSalud snapshot_from_report(const HealthReport& r, std::uint64_t fecha);
// The texts of what got worse from `p` to `n`, in the user's language.
std::vector<std::string> compare_health_snapshots(const FotoSalud& p, const FotoSalud& n);

// The file's text: a pretty JSON array (two spaces), "[]" when empty.
std::string format_health_snapshots(const std::vector<FotoSalud>& fotos);
// Nothing when the text is not an array of snapshots (a wrong type, a
// negative counter, a score over 255, anything after the array).
std::optional<std::vector<FotoSalud>> parse_health_snapshots(std::string_view texto);

// The snapshots of salud.json in file order; empty when it is missing or
// cannot be used. Reads only: the update is what puts a damaged file aside.
std::vector<FotoSalud> read_health_snapshots(std::string_view ruta);

// Compares the report with its disk's last snapshot and appends one when
// due. Never fails; file errors only cost the snapshot.
HealthComparison update_health_history(std::string_view carpeta_datos, const HealthReport& r);

// Drops every snapshot beyond the newest kFotosPorSerie of its serial.
void trim_health_snapshots(std::vector<FotoSalud>& fotos);

}  // namespace salud
