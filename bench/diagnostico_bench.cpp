// The diagnosis engine alone on a long, crowded run: 1,200 samples (10
// minutes at 500 ms) of 300 processes each, through every phase.
#include <benchmark/benchmark.h>

#include "diagnostico/diagnostico.h"

namespace {

diagnostico::DiagnosisInputs entrada_grande() {
  diagnostico::DiagnosisInputs in;
  in.drive = "D:";
  in.disk_number = 1;
  in.link_before.model = "Samsung SSD 980 1TB";
  in.link_before.bus = "NVMe";
  in.link_before.medium = "SSD";
  in.link_before.pcie_link = salud::PcieLink{3, 4, 3, 4};
  in.link_now = in.link_before;
  in.volume_total_bytes = 1'000'000'000'000;
  in.volume_free_bytes = 150'000'000'000;
  in.process_id = 4242;
  in.storage_events = std::vector<salud::StorageEvent>{};
  static const char* NOMBRES[] = {"chrome.exe",      "msedge.exe",   "svchost.exe",
                                  "MsMpEng.exe",     "OneDrive.exe", "steamwebhelper.exe",
                                  "herramienta.exe", "Explorer.EXE", "SearchIndexer.exe"};
  for (int i = 0; i < 1200; ++i) {
    salud::RawActivitySample s;
    s.t = i * 0.5;
    s.fase = std::uint8_t(i < 100 ? 0 : i < 120 ? 1 : i < 500 ? 2 : i < 900 ? 3 : i < 1150 ? 4 : 5);
    s.disco = true;
    s.bytes_leidos = std::uint64_t(i) * 50'000'000;
    s.bytes_escritos = std::uint64_t(i) * 40'000'000;
    s.tiempo_ocioso = std::uint64_t(i) * 1'000'000;
    s.tiempo_lectura = std::uint64_t(i) * 3'000'000;
    s.lecturas = std::uint32_t(i * 900);
    s.cola = 8;
    s.cpu = true;
    s.cpu_ocioso = std::uint64_t(i) * 30'000'000;
    s.cpu_nucleo = std::uint64_t(i) * 50'000'000;
    s.cpu_usuario = std::uint64_t(i) * 30'000'000;
    s.temperatura = 40 + i / 60;
    for (std::uint32_t p = 0; p < 300; ++p) {
      const std::uint32_t pid = p == 0 ? 4242 : 1000 + p * 4;
      s.procesos[pid] = salud::ProcessCounters{pid,
                                               p == 0 ? "quorvane.exe" : NOMBRES[p % 9],
                                               p < 5 ? 4u : 4242u,
                                               std::uint64_t(i) * (p + 1) * 10'000,
                                               std::uint64_t(i) * p * 5'000,
                                               std::uint64_t(i) * p * 100};
    }
    in.samples.push_back(std::move(s));
  }
  return in;
}

void Motor(benchmark::State& estado) {
  const auto in = entrada_grande();
  for (auto _ : estado) benchmark::DoNotOptimize(diagnostico::diagnose_speed_test(in));
}
BENCHMARK(Motor)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Its two passes over every sample, apart.
void ProcesosPropios(benchmark::State& estado) {
  const auto in = entrada_grande();
  for (auto _ : estado) benchmark::DoNotOptimize(diagnostico::collect_own_process_ids(in.process_id, in.samples));
}
BENCHMARK(ProcesosPropios)->Unit(benchmark::kMillisecond);

void Muestras(benchmark::State& estado) {
  const auto in = entrada_grande();
  const auto propios = diagnostico::collect_own_process_ids(in.process_id, in.samples);
  for (auto _ : estado) benchmark::DoNotOptimize(diagnostico::build_activity_samples(in.samples, propios));
}
BENCHMARK(Muestras)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
