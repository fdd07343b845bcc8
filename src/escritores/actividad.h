#pragma once
// Disk activity by process: rates from two samples of the processes' I/O
// transfer counters and of the fixed drives' free space.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plataforma/disco.h"
#include "win/reloj.h"

namespace escritores {

struct ProcessIoSample {
  std::string nombre;         // after the path's last backslash, else "PID n"
  std::string ruta;           // empty when it could not be read
  std::uint64_t escrito = 0;  // write transfer count so far
  std::uint64_t leido = 0;    // read transfer count so far
};

using MuestraProcesos = std::map<std::uint32_t, ProcessIoSample>;
using MuestraUnidades = std::map<std::string, std::uint64_t>;  // "C:" -> free bytes

struct ActivityBaseline {
  win::Monotono::time_point momento;
  MuestraProcesos procesos;
  MuestraUnidades unidades;
};

struct ProcessWriter {
  std::uint32_t pid = 0;
  std::string nombre, ruta;
  std::uint64_t escribe = 0, lee = 0;  // bytes per second
};

struct DriveFreeChange {
  std::string letra;
  std::uint64_t libre = 0;
  std::int64_t cambio = 0;  // bytes per second; negative when it shrank
};

struct WriterActivity {
  std::vector<ProcessWriter> escritores;
  std::vector<DriveFreeChange> discos;
  double segundos = 0;
};

nlohmann::ordered_json to_json(const ProcessWriter& f);
nlohmann::ordered_json to_json(const DriveFreeChange& d);
nlohmann::ordered_json to_json(const WriterActivity& a);

// The name shown for a process: the part after the last backslash, or
// "PID n" when that part is empty.
std::string process_name(std::string_view ruta, std::uint32_t pid);

// Every process whose counters can be read (at most the first 4,096 ids).
MuestraProcesos sample_process_io();
// Fixed drives with a size: letter -> free bytes.
MuestraUnidades sample_fixed_drive_space(const std::vector<plataforma::Disco>& unidades);

// Seconds from `antes` to `ahora`, at least 0.2 (also when the clock went back).
double elapsed_seconds(win::Monotono::time_point antes, win::Monotono::time_point ahora);
// A rate truncated toward zero: NaN and negatives give 0, too large the top.
std::uint64_t rate_to_u64(double v);
// NaN gives 0; beyond the range, the nearest end.
std::int64_t rate_to_i64(double v);

// Rows of processes present in both samples under the same name, with a
// non-zero write rate; counters that went down count as 0.
std::vector<ProcessWriter> collect_process_rates(const MuestraProcesos& antes, const MuestraProcesos& ahora,
                                                 double segundos);
// One row per program (path in lower case, else name in lower case), with
// the members' sums; the first member met gives pid, name and path.
std::vector<ProcessWriter> group_writers_by_program(const std::vector<ProcessWriter>& filas);
// Largest write rate first, at most 12.
void sort_writers_by_write_rate(std::vector<ProcessWriter>& filas);
std::vector<DriveFreeChange> collect_drive_changes(const MuestraUnidades& antes, const MuestraUnidades& ahora,
                                                   double segundos);
void sort_drive_changes_by_letter(std::vector<DriveFreeChange>& discos);

// The one baseline of the program, behind its own lock.
struct RanuraActividad {
  std::mutex m;
  std::optional<ActivityBaseline> base;
};

// Where a call takes its samples; empty members use the real ones.
struct FuentesActividad {
  std::function<MuestraProcesos()> procesos;
  std::function<std::vector<plataforma::Disco>()> unidades;
};

// `quien_escribe`: a fresh sample against the kept one, which it replaces.
WriterActivity quien_escribe(RanuraActividad& ranura, const FuentesActividad& fuentes = {});

}  // namespace escritores
