// The analysis run's two recurring costs: one progress reporter cycle
// (snapshot + payload + compact text) while a 24-thread walk writes the same
// record, and analisis.json with 500 records read, merged and rewritten.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "corrida/historia.h"
#include "corrida/reportero.h"
#include "escaneo/recorrido.h"
#include "win/rutas.h"

namespace {

namespace fs = std::filesystem;

// 81 rules like the built-in catalogue, every counter busy.
escaneo::RuleTexts textos(std::string titulo) {
  escaneo::RuleTexts t;
  t.titulo = std::move(titulo);
  t.riesgo = "seguro";
  return t;
}

escaneo::Reglas catalogue() {
  escaneo::Reglas r;
  for (int i = 0; i < 40; ++i)
    r.carpetas.push_back(
        {"c" + std::to_string(i), {"x"}, {}, {}, 0, 0, textos("Carpeta de prueba número " + std::to_string(i))});
  for (int i = 0; i < 25; ++i) {
    escaneo::ReglaArchivo a;
    a.id = "a" + std::to_string(i);
    a.textos.titulo = "Archivos de prueba número " + std::to_string(i);
    a.textos.riesgo = "revisar";
    a.extensiones = {"tmp" + std::to_string(i)};
    r.archivos.push_back(a);
  }
  for (int i = 0; i < 16; ++i)
    r.ubicaciones.push_back({"u" + std::to_string(i), {}, "total", 0, 0, {}, textos("Lugar " + std::to_string(i))});
  return r;
}

fs::path make_tree() {
  const fs::path raiz = fs::temp_directory_path() / "qv-banco-corrida";
  if (fs::exists(raiz / "listo")) return raiz;
  for (int a = 0; a < 100; ++a)
    for (int b = 0; b < 20; ++b) {
      const auto d = raiz / ("d" + std::to_string(a)) / ("e" + std::to_string(b));
      fs::create_directories(d);
      for (int c = 0; c < 10; ++c) std::ofstream(d / ("f" + std::to_string(c) + ".tmp" + std::to_string(c))) << "x";
    }
  std::ofstream(raiz / "listo") << "1";
  return raiz;
}

void BM_ReporterCycleDuringWalk(benchmark::State& st) {
  const auto reglas = catalogue();
  const auto raiz = win::windows_path(make_tree().string()).value_or("C:\\tmp\\qv-banco-corrida");
  auto p = escaneo::new_progress_record(1, reglas.carpetas.size(), reglas.archivos.size());
  for (std::size_t i = 0; i < p->rule_counters.size(); ++i) p->add_rule_match(i, 1000 * i, i + 1);
  p->place_findings.con([](auto& v) {
    for (int i = 0; i < 16; ++i) v.push_back({"u" + std::to_string(i), 5000u * i, 3});
  });
  escaneo::set_scan_phase(*p, "preparando", 0);
  escaneo::set_scan_phase(*p, "recorriendo", 0);
  std::atomic<bool> parar{false};
  std::atomic<std::uint64_t> vueltas{0};
  std::thread recorrido([&] {
    escaneo::WalkOptions o;
    o.procesadores = 24;
    o.penalizacion = [](std::string_view) { return 0; };
    escaneo::WalkInputs entradas;
    while (!parar) {
      // The walk writes the very record the reporter reads.
      escaneo::walk_and_measure_roots({raiz}, reglas, {}, *p, entradas, o);
      vueltas++;
    }
  });
  const auto inicio = win::monotono();
  std::size_t bytes = 0;
  for (auto _ : st) {
    auto j = corrida::progress_payload(*p, {raiz}, {std::nullopt}, reglas, inicio);
    auto texto = j.dump();
    bytes = texto.size();
    benchmark::DoNotOptimize(texto);
  }
  parar = true;
  recorrido.join();
  st.counters["payload_bytes"] = static_cast<double>(bytes);
  st.counters["walks"] = static_cast<double>(vueltas.load());
}
BENCHMARK(BM_ReporterCycleDuringWalk)->Unit(benchmark::kMicrosecond)->UseRealTime();

corrida::Registro record(std::uint64_t i) {
  corrida::Registro r;
  r.id = i;
  r.fecha = 1'700'000'000 + i * 3600;
  r.segundos = 12.5 + static_cast<double>(i) / 7;
  r.raices = {{"C:\\", 200'000'000'000 + i, 1'000'000 + i}, {"D:\\Fotos", 5'000'000 + i, 4000}};
  r.archivos = 1'004'000 + i;
  r.bytes = 200'005'000'000 + i;
  r.carpetas = 90'000;
  for (int k = 0; k < 12; ++k)
    r.categorias.push_back(
        {"regla" + std::to_string(k), "Título de la categoría " + std::to_string(k), "seguro", 1000u * k, 10u + k});
  r.discos = {{"C:", "Windows", 500'000'000'000, 100'000'000'000}, {"D:", "Datos", 1'000'000'000'000, 600'000'000'000}};
  return r;
}

void BM_HistoryParseMergeRewrite(benchmark::State& st) {
  std::vector<corrida::Registro> quinientos;
  for (std::uint64_t i = 500; i >= 1; --i) quinientos.push_back(record(i));
  const auto texto = corrida::format_analysis_history(quinientos);
  for (auto _ : st) {
    auto leidos = corrida::parse_analysis_history(texto);
    std::vector<corrida::Registro> lista;
    for (auto& r : *leidos) lista.push_back(std::move(r));
    std::stable_sort(lista.begin(), lista.end(), [](auto& a, auto& b) { return a.fecha > b.fecha; });
    lista.insert(lista.begin(), record(501));
    lista.resize(500);
    auto salida = corrida::format_analysis_history(lista);
    benchmark::DoNotOptimize(salida);
  }
  st.counters["file_bytes"] = static_cast<double>(texto.size());
}
BENCHMARK(BM_HistoryParseMergeRewrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
