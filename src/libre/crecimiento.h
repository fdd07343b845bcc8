#pragma once
// Which folders grew or shrank between the snapshot of one saved analysis
// and that of the newest earlier complete analysis of the same places.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "corrida/tipos.h"

namespace libre {

struct CarpetaFoto {
  std::string ruta;
  std::uint64_t bytes = 0;
};

struct GrowthRow {
  std::string ruta;
  std::uint64_t antes = 0, ahora = 0;
  std::int64_t diferencia = 0;
};

struct FolderGrowth {
  std::uint64_t desde = 0;
  std::vector<GrowthRow> cambios;
};

inline constexpr std::uint64_t CAMBIO_MINIMO = 20'971'520;   // 20 MiB
inline constexpr std::uint64_t CARPETA_NUEVA = 209'715'200;  // 200 MiB
inline constexpr std::size_t FILAS_MAXIMAS = 400;
// The landed writers stay far below; a larger file is taken as missing.
inline constexpr std::uint64_t LECTURA_MAXIMA = 64ull << 20;

// "C:\Users\" -> "c:\users" cut before its last separator: "c:"; "" without one.
std::string parent_folder_key(std::string_view clave);

// fotos\<id>.json; nothing when missing, unreadable, too large or malformed.
std::optional<std::vector<CarpetaFoto>> parse_drive_snapshots(std::string_view texto);
std::optional<std::vector<CarpetaFoto>> read_drive_snapshots(const std::string& carpeta_datos, std::uint64_t id);

// `analisis` newest first, as Estado holds them.
std::optional<FolderGrowth> folder_growth(const std::string& carpeta_datos,
                                          const std::vector<corrida::Registro>& analisis, std::uint64_t id);

// {desde, cambios}; desde null and no rows when there is nothing to compare.
nlohmann::ordered_json growth_json(const std::optional<FolderGrowth>& g);

}  // namespace libre
