// The browsing commands on large held results: the folder search over a
// 2,000,000-node tree, reading a 2,000,000-node arbol.bin, and the file search
// over 300,000 entries (bench/compare/resultados.sh puts grep and cat beside them).
#include <benchmark/benchmark.h>

#include "generar_resultados.h"
#include "comandos/anteriores.h"
#include "comandos/resultados.h"
#include "comandos/estado.h"

namespace {

comandos::Estado& held() {
  static comandos::Estado* e = [] {
    auto* x = new comandos::Estado("C:\\datos");
    x->resultado.set(banco::synthetic_result(2'000'000, 300'000));
    return x;
  }();
  return *e;
}

void BM_BuscarEnArbol(benchmark::State& s, const char* consulta) {
  auto& e = held();
  std::size_t n = 0;
  for (auto _ : s) n = comandos::search_tree(e, consulta).size();
  s.counters["hallados"] = static_cast<double>(n);
}
BENCHMARK_CAPTURE(BM_BuscarEnArbol, comun, "cache")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuscarEnArbol, raro, "zq9")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuscarEnArbol, acento, "vídeos-1")->Unit(benchmark::kMillisecond);

void BM_BuscarArchivos(benchmark::State& s, const char* consulta) {
  auto& e = held();
  std::size_t n = 0;
  for (auto _ : s) n = comandos::search_files(e, consulta).size();
  s.counters["hallados"] = static_cast<double>(n);
}
BENCHMARK_CAPTURE(BM_BuscarArchivos, nombre, "informes")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuscarArchivos, extension_y_tam, "*.iso >2 gb")->Unit(benchmark::kMillisecond);

void BM_LeerArbol(benchmark::State& s) {
  static const std::string bytes = [] {
    auto r = held().resultado.copy();
    return banco::tree_bytes(*r);
  }();
  for (auto _ : s) {
    auto a = comandos::read_tree_file(bytes);
    benchmark::DoNotOptimize(a);
  }
  s.SetBytesProcessed(static_cast<std::int64_t>(bytes.size()) * s.iterations());
}
BENCHMARK(BM_LeerArbol)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
