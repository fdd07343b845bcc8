// The findings run over 300,000 items with 20,000 kept copies: the
// list-driven steps and the final assembly, and the assembly alone.
#include <benchmark/benchmark.h>

#include "generar_hallazgos.h"
#include "hallazgos/pasos.h"

namespace {

constexpr std::uint64_t AHORA = 1'750'000'000;

const banco::AnalisisHallazgos& analisis() {
  static const banco::AnalisisHallazgos a = banco::findings_analysis(AHORA);
  return a;
}

hallazgos::Trabajo pasos(const corrida::FindingsInput& e) {
  hallazgos::Trabajo t;
  t.ahora = AHORA;
  hallazgos::rule_folder_step(e, t);
  hallazgos::rule_file_step(e, t);
  hallazgos::dated_versions_step(e, t);
  hallazgos::space_step(e, t);
  hallazgos::kind_details_step(t);
  return t;
}

void BM_PasosYEnsamble(benchmark::State& s) {
  const auto e = analisis().input();
  std::size_t items = 0;
  for (auto _ : s) {
    auto t = pasos(e);
    hallazgos::final_assembly(t.hallazgos, t.conservadas, e.pospuestos, e.reglas.ignorar, AHORA);
    hallazgos::translate_findings(t.hallazgos);
    items = 0;
    for (const auto& h : t.hallazgos) items += h.items.size() + h.pospuestos.size();
    benchmark::DoNotOptimize(t.hallazgos.data());
  }
  s.counters["items_quedan"] = static_cast<double>(items);
  s.SetItemsProcessed(static_cast<std::int64_t>(s.iterations() * banco::ITEMS));
}
BENCHMARK(BM_PasosYEnsamble)->Unit(benchmark::kMillisecond);

void BM_SoloPasos(benchmark::State& s) {
  const auto e = analisis().input();
  for (auto _ : s) {
    auto t = pasos(e);
    benchmark::DoNotOptimize(t.hallazgos.data());
  }
  s.SetItemsProcessed(static_cast<std::int64_t>(s.iterations() * banco::ITEMS));
}
BENCHMARK(BM_SoloPasos)->Unit(benchmark::kMillisecond);

void BM_SoloEnsamble(benchmark::State& s) {
  const auto e = analisis().input();
  const auto base = pasos(e);
  for (auto _ : s) {
    s.PauseTiming();
    auto t = base;
    s.ResumeTiming();
    hallazgos::final_assembly(t.hallazgos, t.conservadas, e.pospuestos, e.reglas.ignorar, AHORA);
    benchmark::DoNotOptimize(t.hallazgos.data());
  }
  s.counters["conservadas"] = static_cast<double>(base.conservadas.todas().size());
  s.SetItemsProcessed(static_cast<std::int64_t>(s.iterations() * banco::ITEMS));
}
BENCHMARK(BM_SoloEnsamble)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
