// Loading, merging and saving a 50 MB journal, as the scheduled run does
// (nothing in memory) and as the windowed process does (the list in memory).
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>

#include "generar_historial.h"
#include "lib/carpeta_datos.h"
#include "lib/historial.h"
#include "win/archivos.h"
#include "win/entorno.h"

namespace {

struct Fijo {
  std::string carpeta;
  std::string ruta;
  std::string texto;
  std::vector<lib::Accion> lista;
  Fijo() {
    carpeta = lib::join_path(win::GetEnvironmentVariableW("TEMP").value_or("C:\\tmp"),
                             "quorvane-banco-" + std::to_string(win::GetCurrentProcessId()));
    win::create_directory_all(carpeta);
    ruta = lib::join_path(carpeta, "historial.json");
    lista = banco::large_journal();
    texto = lib::format_action_history(lista);
  }
  ~Fijo() { win::remove_directory_all(carpeta); }
  void reset_file() const { win::write_file_bytes(ruta, texto); }
};

Fijo& fijo() {
  static Fijo f;
  return f;
}

lib::Accion nueva(std::uint64_t id) {
  lib::Accion a;
  a.id = id;
  a.fecha = 1900000000;
  a.titulo = "Aplicar una sugerencia";
  a.tipo = "papelera";
  a.items = {{"C:\\Users\\ana\\Desktop\\viejo.iso", 4700000000ull, std::nullopt, "C:\\USERS\\ANA\\DESKTOP\\VIEJO.ISO"}};
  return a;
}

void BM_Parse(benchmark::State& s) {
  const auto& f = fijo();
  for (auto _ : s) benchmark::DoNotOptimize(lib::parse_action_history(f.texto));
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * f.texto.size()));
}

void BM_Format(benchmark::State& s) {
  const auto& f = fijo();
  for (auto _ : s) benchmark::DoNotOptimize(lib::format_action_history(f.lista));
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * f.texto.size()));
}

// One update: lock, load 50 MB, merge, save. The scheduled run has nothing
// in memory; the windowed process holds the same list, so every file entry
// meets its twin in the merge.
void BM_Update(benchmark::State& s, bool con_memoria) {
  const auto& f = fijo();
  for (auto _ : s) {
    s.PauseTiming();
    f.reset_file();
    std::vector<lib::Accion> memoria = con_memoria ? f.lista : std::vector<lib::Accion>{};
    std::atomic<std::uint64_t> siguiente{1};
    s.ResumeTiming();
    benchmark::DoNotOptimize(lib::update_action_journal_in(f.carpeta, memoria, siguiente, nueva(1)));
  }
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * f.texto.size()));
}

BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Format)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Update, scheduled_run, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Update, windowed_process, true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
