#pragma once
// The slowness diagnosis run: everything around one drive gathered at once
// (volume protections, 30 days of storage events, the health record, the link
// probed again, free space, power, memory) and judged once by the engine.
// Plus the two commands built on it: `diagnosticar_disco` and `es_portatil`.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diagnostico/diagnostico.h"
#include "lib/comandos.h"
#include "salud/inventario.h"

namespace comandos {

// Where each part comes from; the defaults ask the system. Tests put slow or
// failing stand-ins in their place.
struct DiagnosisGatherers {
  std::function<std::optional<salud::VolumeSecurity>(const std::string& letra)> volume_security;
  std::function<std::optional<std::vector<salud::StorageEvent>>()> storage_events;
  std::function<std::optional<salud::HealthReport>(std::uint32_t numero)> health_report;
  std::function<salud::DiskLinkInfo(std::uint32_t numero)> probe_link;
  std::function<void(diagnostico::DiagnosisInputs&)> system_status;  // space, power, memory, time, process
  static DiagnosisGatherers del_sistema();
};

// Never fails: a part that cannot be had is left absent or empty. A gathering
// thread that cannot be started does its part on the calling thread.
diagnostico::SlownessDiagnosis run_slowness_diagnosis(
    std::string letra, std::optional<std::uint32_t> disco, salud::DiskLinkInfo enlace_antes,
    std::vector<salud::RawActivitySample> muestras, std::optional<salud::SpeedTestResult> prueba,
    std::optional<std::pair<std::int64_t, std::int64_t>> ventana,
    const DiagnosisGatherers& recolectores = DiagnosisGatherers::del_sistema());

// The inputs as the run gathers them, before the engine (for tests and the benchmark).
diagnostico::DiagnosisInputs gather_diagnosis_inputs(std::string letra, std::optional<std::uint32_t> disco,
                                                     salud::DiskLinkInfo enlace_antes,
                                                     std::vector<salud::RawActivitySample> muestras,
                                                     std::optional<salud::SpeedTestResult> prueba,
                                                     std::optional<std::pair<std::int64_t, std::int64_t>> ventana,
                                                     const DiagnosisGatherers& recolectores);

// The power scheme, overlay, power status and memory of this machine.
void read_power_and_memory(diagnostico::DiagnosisInputs& in);

// `diagnosticar_disco` {letra}: 3.1 s of samples, then the report.
struct DiagnoseDiskOptions {
  const salud::DiskInventoryCache* inventario = nullptr;
  std::chrono::nanoseconds espera{3'100'000'000};
  DiagnosisGatherers recolectores = DiagnosisGatherers::del_sistema();
};
Respuesta diagnosticar_disco(std::string_view letra, const DiagnoseDiskOptions& opciones);

// `es_portatil`: whether the machine has a system battery; false when it cannot tell.
bool es_portatil();

}  // namespace comandos
