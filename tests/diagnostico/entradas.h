/*
 * Builds the inputs that the diagnosis tests feed to the diagnosis code, and looks things up in
 * the report that comes back. A test starts from the healthy drive of base(), then adds samples, a
 * speed test or events by changing fields. Samples start as a time and a phase, and the con_
 * helpers fill in one group of counters each, raising the flag of the disk or CPU group. Those
 * helpers change the sample they are given and return it, so calls can be chained. Counters are
 * cumulative: a rate comes only from the difference between two samples.
 */
#pragma once
// Hand-made diagnosis inputs: raw samples with exact counter deltas over
// whole seconds, so each window's figures are the ones written in the test.
#include <string>
#include <tuple>

#include "diagnostico/diagnostico.h"

namespace prueba_diag {

using namespace diagnostico;

inline RawActivitySample snap(double t, std::uint8_t fase) {
  RawActivitySample s;
  s.t = t;
  s.fase = fase;
  return s;
}

// Cumulative disk counters at this sample.
inline RawActivitySample& con_disco(RawActivitySample& s, std::uint64_t leidos, std::uint64_t escritos,
                                    std::uint64_t ocioso = 0, std::uint64_t t_lectura = 0, std::uint32_t lecturas = 0,
                                    std::uint32_t cola = 0) {
  s.disco = true;
  s.bytes_leidos = leidos;
  s.bytes_escritos = escritos;
  s.tiempo_ocioso = ocioso;
  s.tiempo_lectura = t_lectura;
  s.lecturas = lecturas;
  s.cola = cola;
  return s;
}

inline RawActivitySample& con_cpu(RawActivitySample& s, std::uint64_t ocioso, std::uint64_t nucleo,
                                  std::uint64_t usuario) {
  s.cpu = true;
  s.cpu_ocioso = ocioso;
  s.cpu_nucleo = nucleo;
  s.cpu_usuario = usuario;
  return s;
}

inline RawActivitySample& con_proceso(RawActivitySample& s, std::uint32_t pid, std::string nombre, std::uint64_t leidos,
                                      std::uint64_t escritos = 0, std::uint64_t cpu = 0, std::uint32_t padre = 1) {
  // Keyed by pid, so a second call with the same pid on one sample replaces the first entry
  // instead of adding to it.
  s.procesos[pid] = salud::ProcessCounters{pid, std::move(nombre), padre, leidos, escritos, cpu};
  return s;
}

// A quiet NVMe SSD "D:" of 1 TB, half free, events readable and empty.
inline DiagnosisInputs base() {
  DiagnosisInputs in;
  in.drive = "D:";
  in.disk_number = 1;
  in.link_before.model = "Prueba NVMe 1TB";
  in.link_before.bus = "NVMe";
  in.link_before.medium = "SSD";
  in.link_now = in.link_before;
  in.volume_total_bytes = 1'000'000'000'000;
  in.volume_free_bytes = 500'000'000'000;
  // Must hold a list, even an empty one, before a test appends events through it.
  in.storage_events = std::vector<salud::StorageEvent>{};
  in.now = 1'800'000'000;
  in.process_id = 4242;
  return in;
}

inline salud::SpeedTestResult prueba(std::uint32_t pct_sec, std::uint32_t pct_4k) {
  salud::SpeedTestResult r;
  r.clase = "SSD NVMe PCIe 4.0";
  r.clase_en = "PCIe 4.0 NVMe SSD";
  r.tipica_secuencial = 5000;
  r.tipica_4k = 60;
  // Speeds follow from the typical figures above, so they agree with the percentages: 80 gives
  // 4000 MB/s, which is 80 % of 5000. A test that overwrites a speed later leaves the percentage
  // as it was.
  r.lectura_secuencial = 50.0 * pct_sec;
  r.escritura_secuencial = 45.0 * pct_sec;
  r.lectura_aleatoria_4k = 0.6 * pct_4k;
  r.pct_secuencial = pct_sec;
  r.pct_4k = pct_4k;
  return r;
}

// A copy: the report is often a temporary.
inline std::optional<DiagnosisCondition> condicion(const SlownessDiagnosis& d, std::string_view codigo) {
  for (const auto& c : d.condiciones)
    if (c.codigo == codigo) return c;
  return std::nullopt;
}

inline std::string estado(const SlownessDiagnosis& d, std::string_view codigo) {
  const auto c = condicion(d, codigo);
  // The placeholder makes a missing condition show up as readable text in a failed comparison.
  return c ? c->estado : "(ninguna)";
}

inline bool tiene_consejo(const SlownessDiagnosis& d, std::string_view codigo) {
  for (const auto& r : d.recomendaciones)
    if (r.codigo == codigo) return true;
  return false;
}

// One before window with the processes given as (name, MB/s read, CPU %).
inline DiagnosisInputs con_programas(const std::vector<std::tuple<std::string, double, double>>& p) {
  auto in = base();
  auto s0 = snap(0, 0);
  con_cpu(s0, 0, 0, 0);
  auto s1 = snap(1, 0);
  // One second apart with 10,000,000 units of CPU time and none idle, so 1 % for a process is
  // 100,000 units.
  con_cpu(s1, 0, 10'000'000, 0);
  std::uint32_t pid = 100;
  for (const auto& [nombre, mb, cpu] : p) {
    con_proceso(s0, pid, nombre, 0);
    // Adding 0.5 rounds to the nearest whole count, where a bare cast would cut 5,999,999.9 down
    // to 5,999,999.
    con_proceso(s1, pid, nombre, std::uint64_t(mb * 1e6 + 0.5), 0, std::uint64_t(cpu * 1e5 + 0.5));
    ++pid;
  }
  in.samples = {s0, s1};
  return in;
}

}  // namespace prueba_diag
