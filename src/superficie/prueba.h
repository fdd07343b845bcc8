#pragma once
// A disk's surface-test state (`Prueba`) and its file in the folder
// "superficie" of the data folder: compact JSON, keys in record order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "salud/disco_fisico.h"
#include "win/resultado.h"

namespace superficie {

inline constexpr std::uint32_t kStateVersion = 1;
inline constexpr std::uint64_t kMaxCells = 1000;
inline constexpr std::size_t kMaxZones = 2000;
// Far above any file the program writes (1,000 cells and 4,000 zones).
inline constexpr std::uint64_t kMaxStateFileBytes = 8u << 20;

struct Celda {
  std::uint8_t e = 0;
  std::uint64_t b = 0;
  std::uint64_t us = 0;
  bool operator==(const Celda&) const = default;
};
struct Zona {
  std::uint64_t desde = 0;
  std::uint64_t bytes = 0;
  std::uint64_t ms = 0;
  bool operator==(const Zona&) const = default;
};
struct Anterior {
  std::uint64_t terminada = 0;
  std::uint64_t zonas_lentas = 0;
  std::uint64_t zonas_ilegibles = 0;
  bool operator==(const Anterior&) const = default;
};

struct Prueba {
  std::uint32_t version = kStateVersion;
  std::uint32_t numero = 0;
  std::string modelo;
  std::string serie;
  std::uint64_t tamano = 0;
  std::uint64_t sector = 512;
  std::uint64_t bloque = 4'194'304;
  std::uint64_t siguiente = 0;
  std::uint64_t total_bloques = 0;
  std::vector<Celda> celdas;
  std::vector<Zona> lentos;
  std::vector<Zona> ilegibles;
  std::uint64_t zonas_lentas = 0;
  std::uint64_t zonas_ilegibles = 0;
  std::uint64_t bytes_lentos = 0;
  std::uint64_t bytes_ilegibles = 0;
  std::uint64_t fin_lento = 0;
  std::uint64_t fin_ilegible = 0;
  std::uint64_t inicio = 0;
  std::uint64_t segundos = 0;
  std::uint64_t terminada = 0;
  std::optional<Anterior> anterior;
  bool operator==(const Prueba&) const = default;
};

std::uint64_t block_count(std::uint64_t tamano);  // ceil(tamano / 4 MiB)

nlohmann::ordered_json to_json(const Celda& c);
nlohmann::ordered_json to_json(const Zona& z);
nlohmann::ordered_json to_json(const Anterior& a);
nlohmann::ordered_json to_json(const Prueba& p);
// The file's text: compact, keys in record order.
std::string serialize_surface_state(const Prueba& p);
// Strict: one object, only blanks after it; a repeated key, a wrong type, a
// value out of its field's range, or a cell, zone or outcome missing a key
// makes the text unusable. Unknown keys are skipped; other missing keys
// take their zero value.
std::optional<Prueba> parse_surface_state(std::string_view texto);

// The disk's state file: data folder, "superficie", key + ".json".
std::string surface_state_key(std::string_view carpeta_datos, std::string_view serie, std::uint32_t numero,
                              std::uint64_t tamano);

enum class Cargado { ninguno, inservible, otro_disco, valido };
struct Carga {
  Cargado como = Cargado::ninguno;
  std::optional<Prueba> prueba;  // only when valido
};
// The saved test of this disk when it can be continued (`como` says why not).
Carga load_surface_state_checked(std::string_view carpeta_datos, const salud::PhysicalDisk& disco);
std::optional<Prueba> load_surface_state(std::string_view carpeta_datos, const salud::PhysicalDisk& disco);

// Writes key.json.tmp (flushed) and renames it over key.json; an existing
// file that is not a usable state file is kept aside first, never replaced.
win::CodigoError save_surface_state(std::string_view carpeta_datos, const Prueba& p);

// A new record for the disk; `cargado` is what load found (its outcome, or
// its own `anterior` when unfinished, becomes `anterior`).
Prueba new_surface_record(const salud::PhysicalDisk& disco, const std::optional<Prueba>& cargado);

}  // namespace superficie
