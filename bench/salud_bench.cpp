// Decoding and scoring alone: every fixture page of the drive-page decoders
// (tests/fixtures/fuzz/salud_*) through its decoder, the rows and the score,
// 10,000 rounds per iteration. The goal is one iteration under a second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "salud/constructor.h"
#include "salud/smart.h"
#include "salud/veredicto.h"

namespace {

std::string leer(const std::string& carpeta) {
  std::string r;
  for (const auto& e : std::filesystem::directory_iterator(std::string(QUORVANE_SOURCE_DIR) +
                                                           "/tests/fixtures/fuzz/salud_" + carpeta)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream o;
    o << in.rdbuf();
    return o.str();  // one page per folder
  }
  return r;
}

void BM_DecodeAndScoreAllFixturePages(benchmark::State& state) {
  const std::string log = leer("nvme_log"), smart = leer("smart"), descriptor = leer("descriptor"),
                    temperatura = leer("temperatura");
  const std::string valores = smart.substr(0, 512), umbrales = smart.substr(512);
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) {
      salud::HealthReport nvme;
      nvme.medio = "SSD";
      nvme.horas_encendido = 5678;
      if (auto d = salud::parse_device_descriptor(descriptor)) nvme.modelo = d->modelo;
      if (auto t = salud::parse_temperature_property(temperatura)) nvme.temperatura_critica = t->critica;
      if (auto l = salud::parse_nvme_health_log(log)) salud::apply_nvme_health_log(nvme, *l);
      salud::health_verdict_texts(nvme);
      salud::HealthReport ata;
      ata.medio = "HDD";
      ata.atributos = salud::smart_attribute_rows(valores, &umbrales, ata.medio, ata.modelo);
      salud::fields_from_smart_rows(ata);
      salud::health_verdict_texts(ata);
      benchmark::DoNotOptimize(nvme.salud_pct);
      benchmark::DoNotOptimize(ata.salud_pct);
    }
  }
}
BENCHMARK(BM_DecodeAndScoreAllFixturePages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
