#pragma once
// The live activity sampler: twice a second, on a thread of its own, the
// cumulative counters of one physical disk, the processor and every process.
// Only raw counters are kept; rates come from pairs of samples.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "salud/consultas.h"

namespace salud {

struct ProcessCounters {
  std::uint32_t pid = 0;
  std::string nombre;  // UTF-8; "Idle" for id 0
  std::uint32_t padre = 0;
  std::uint64_t bytes_leidos = 0;
  std::uint64_t bytes_escritos = 0;
  std::uint64_t cpu = 0;  // user + kernel, 100 ns units, saturating
  bool operator==(const ProcessCounters&) const = default;
};

struct RawActivitySample {
  bool disco = false;
  std::uint64_t bytes_leidos = 0, bytes_escritos = 0;
  std::uint64_t tiempo_lectura = 0, tiempo_escritura = 0, tiempo_ocioso = 0;  // 100 ns
  std::uint32_t lecturas = 0, escrituras = 0;
  std::uint32_t cola = 0;
  bool cpu = false;
  std::uint64_t cpu_ocioso = 0, cpu_nucleo = 0, cpu_usuario = 0;  // 100 ns, kernel includes idle
  std::optional<std::int32_t> temperatura;
  std::map<std::uint32_t, ProcessCounters> procesos;
  double t = 0;
  std::uint8_t fase = 0;
};

// sampler_phase codes.
inline constexpr std::uint8_t kFaseAntes = 0;
inline constexpr std::uint8_t kFasePreparando = 1;
inline constexpr std::uint8_t kFaseEscritura = 2;
inline constexpr std::uint8_t kFaseLectura = 3;
inline constexpr std::uint8_t kFaseAleatoria = 4;
inline constexpr std::uint8_t kFaseDespues = 5;

inline constexpr std::chrono::nanoseconds kSamplerPeriod{500'000'000};

// The drive opened for queries alone, kept for the sampler's life.
struct DriveProbe {
  bool opened = false;
  Manejador handle;
  bool is_nvme = false;
};
DriveProbe open_drive_check_nvme(bool numero_conocido, std::uint32_t numero);
std::optional<std::int32_t> read_drive_temperature(DriveProbe& probe);

// The process table query (NtQuerySystemInformation's shape) and the reader
// that grows its buffer: 1 MiB, then at most five retries.
using ProcessTableQuery = std::function<win::DWORD(void* buffer, std::uint32_t tam, std::uint32_t* devuelto)>;
std::map<std::uint32_t, ProcessCounters> read_process_table(const ProcessTableQuery& consulta);
// The size of the next call after STATUS_INFO_LENGTH_MISMATCH.
std::uint32_t next_process_buffer_size(std::uint32_t anterior, std::uint32_t informado, bool primer_reintento);

class ActivitySamplerHandle {
 public:
  ActivitySamplerHandle() = default;
  ActivitySamplerHandle(ActivitySamplerHandle&&) noexcept = default;
  ActivitySamplerHandle& operator=(ActivitySamplerHandle&& o) noexcept;
  ActivitySamplerHandle(const ActivitySamplerHandle&) = delete;
  ActivitySamplerHandle& operator=(const ActivitySamplerHandle&) = delete;
  // A handle dropped without a stop is released: its thread never outlives it.
  ~ActivitySamplerHandle();

  void set_phase(std::uint8_t fase);
  bool running() const { return estado_ != nullptr; }

  struct Estado;  // the cells the owner and the thread share

 private:
  friend ActivitySamplerHandle start_activity_sampler(bool, std::uint32_t);
  friend std::vector<RawActivitySample> stop_activity_sampler(ActivitySamplerHandle&);
  friend void release_activity_sampler(ActivitySamplerHandle&);
  std::shared_ptr<Estado> estado_;
  std::thread hilo_;
  std::vector<RawActivitySample> terminar();
};

// Returns once the start sample is taken (or the thread could not start).
ActivitySamplerHandle start_activity_sampler(bool numero_conocido, std::uint32_t numero);
std::vector<RawActivitySample> stop_activity_sampler(ActivitySamplerHandle& h);
void release_activity_sampler(ActivitySamplerHandle& h);

}  // namespace salud
