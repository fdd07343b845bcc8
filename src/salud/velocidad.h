#pragma once
// The speed test of one drive: sequential write, sequential read and random
// 4 KiB reads through a temporary file past the system cache, with live
// progress events, the activity sampler around it and the drive's link
// probed first. The command bodies take their state explicitly.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "salud/identificacion.h"
#include "salud/inventario.h"
#include "salud/muestreo.h"
#include "win/archivo_directo.h"

namespace salud {

inline constexpr std::uint32_t kSpeedTestDefaultMb = 512;
inline constexpr std::uint32_t kSpeedTestMinMb = 64;
inline constexpr std::uint32_t kSpeedTestMaxMb = 4096;
inline constexpr std::uint64_t kMiB = 1'048'576;
inline constexpr std::size_t kPatternBufferSize = 8 * 1'048'576;
inline constexpr std::uint32_t kRandomReadLimit = 2'000'000;
inline constexpr std::string_view kSpeedTestEvent = "avance-velocidad";
inline constexpr std::string_view kSpeedTestFolderName = ".quorvane-prueba";
inline constexpr win::DWORD kSpeedTestFileAccess = 0xC0010000;  // GENERIC_READ | GENERIC_WRITE | DELETE
inline constexpr win::DWORD kSpeedTestFileFlags =
    0xE4000002;  // write-through, overlapped, unbuffered, delete-on-close, hidden

std::uint32_t clamp_test_size(std::optional<std::uint32_t> mb);

// Removes the "velocidad-<pid>.tmp" files in `carpeta` (a Windows folder) of
// processes that no longer run: what a killed test left where its file
// could not be unnamed. The number removed.
std::size_t remove_stale_speed_test_files(const std::string& carpeta);
// The same in the temporary folder and in each drive's test folder, at start-up.
std::size_t remove_stale_speed_test_files_everywhere();

// Progress kinds 0..5: preparando, escritura_secuencial, lectura_secuencial,
// lectura_aleatoria, limpiando, listo.
using ProgressEmitter = std::function<void(int tipo, std::uint8_t pct)>;
std::string_view progress_phase_key(int tipo);
std::uint8_t sampler_phase_of(int tipo);
nlohmann::ordered_json progress_payload(int tipo, std::uint8_t pct);

struct SpeedTestMeasurement {
  double escritura = 0;  // MB/s, MB = 10^6 bytes
  double lectura = 0;
  double aleatoria = 0;
  double iops = 0;
  double segundos = 0;
};

// The engine, on an open unbuffered file: sets its size, writes it once
// (not timed), writes it again and reads it back (timed, 8 requests of 1 MiB
// in flight), then about 3 s of random 4 KiB reads at queue depth 1.
std::variant<SpeedTestMeasurement, std::string> run_speed_test(win::ArchivoDirecto& archivo, std::uint64_t tam,
                                                               const std::atomic<bool>& parar,
                                                               const ProgressEmitter& emitir);

struct SpeedTestResult {
  std::string letra;
  std::optional<std::uint32_t> disco;
  std::string clase, clase_en;
  std::uint32_t mb_prueba = 0;
  double escritura_secuencial = 0, lectura_secuencial = 0, lectura_aleatoria_4k = 0, iops_4k = 0;
  std::uint64_t tipica_secuencial = 0;
  double tipica_4k = 0;
  std::uint32_t pct_secuencial = 0, pct_4k = 0;
  double segundos = 0;
  std::string archivo_temporal;
  std::string nota, nota_en;
};
nlohmann::ordered_json to_json(const SpeedTestResult& r);

double typical_random_speed(std::string_view clase_origen, std::string_view medio);
// Percentage of a typical figure, rounded half away from zero, 0..999.
std::uint32_t percent_of_typical(double valor, double tipica);
SpeedTestResult build_speed_test_result(const std::string& letra, const VolumeDiskInfo& disco, std::uint32_t mb,
                                        const SpeedTestMeasurement& m, const std::string& archivo);

// The folder and file of a test.
struct TestLocation {
  std::string carpeta;
  bool carpeta_creada = false;  // made here, removed at the end
  std::string archivo;
};
// The folder for drive "X:", created when needed, or the error text.
std::variant<TestLocation, std::string> prepare_test_folder(const std::string& letra);

// Holds the test file, its path and the folder made for it; releasing closes
// the file (delete-on-close), deletes the path and removes the folder when
// it was made here and is empty. Exactly once, on every path.
class TestFileGuard {
 public:
  TestFileGuard(win::ArchivoDirecto archivo, TestLocation donde);
  TestFileGuard(const TestFileGuard&) = delete;
  TestFileGuard& operator=(const TestFileGuard&) = delete;
  ~TestFileGuard();
  void release();
  win::ArchivoDirecto& file() { return archivo_; }

 private:
  win::ArchivoDirecto archivo_;
  TestLocation donde_;
  bool liberado_ = false;
};

// What the slowness diagnosis gets from a successful test.
struct SpeedTestRun {
  std::string letra;
  std::optional<std::uint32_t> disco;
  DiskLinkInfo enlace;
  std::vector<RawActivitySample> muestras;
  SpeedTestResult velocidad;
  std::int64_t inicio = 0, fin = 0;  // Unix seconds
};

// The process-wide state the command bodies use.
struct SpeedTestEnvironment {
  const DiskInventoryCache* inventario = nullptr;  // the cached disk list
  std::atomic<bool>* parar = nullptr;              // the speed-test stop flag
  std::atomic<bool>* en_curso = nullptr;           // speed_test_running
  // Event emission (lib::emit_event when empty).
  std::function<bool(std::string_view, const nlohmann::ordered_json&)> emitir;
  // The slowness diagnosis; while there is none the answer's `diagnostico` is null.
  std::function<nlohmann::ordered_json(const SpeedTestRun&)> diagnosticar;
};

using SpeedTestAnswer = std::variant<nlohmann::ordered_json, std::string>;
// `medir_velocidad` {letra, mb}: {velocidad, diagnostico} or the error text.
// Blocks the calling worker for the whole test.
SpeedTestAnswer medir_velocidad(const std::string& letra, std::optional<std::uint32_t> mb, SpeedTestEnvironment& env);
// `cancelar_velocidad`: sets the stop flag; answers null.
nlohmann::ordered_json cancelar_velocidad(std::atomic<bool>& parar);

}  // namespace salud
