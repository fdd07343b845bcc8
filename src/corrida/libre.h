#pragma once
// libre.json: up to two years of free-space samples of the fixed drives, one
// at most every six hours. (The wait for table-copy saves is mft::wait_cache_savers.)
#include <cstdint>
#include <string>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "plataforma/disco.h"

namespace corrida {

struct Muestra {
  std::uint64_t fecha = 0;
  std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> discos;  // letter, total, free
  bool operator==(const Muestra&) const = default;
};

inline constexpr std::uint64_t SEIS_HORAS = 21'600;
inline constexpr std::uint64_t DOS_ANOS = 63'072'000;
inline constexpr std::size_t MAX_MUESTRAS = 3'000;
inline constexpr std::uint64_t LECTURA_MAXIMA_LIBRE = 64ull << 20;

// The samples in file order; empty for a missing, unreadable, damaged or
// larger than 64 MiB file. A sample may be an object (other keys ignored)
// or the array [fecha, discos].
std::vector<Muestra> read_free_space_history(const std::string& carpeta_datos);
// nullopt when the text is not a list of samples.
std::optional<std::vector<Muestra>> parse_free_space_history(std::string_view texto);
std::string format_free_space_history(const std::vector<Muestra>& muestras);

// Adds today's sample when the last is at least six hours old. A file that
// exists but cannot be read or parsed is kept aside first, never overwritten
// in place; when it cannot be moved, nothing is written.
void record_free_space_history(const std::string& carpeta_datos, const std::vector<plataforma::Disco>& discos);

}  // namespace corrida
