// `temperaturas_ahora` of 16 NVMe disks (image files with recorded identify
// and health-log pages), one call per iteration. The goal is under 10 ms a call.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "comandos/temperaturas.h"
#include "win/entorno.h"
#include "win/unidades.h"

namespace {

void escribir(const std::string& ruta, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(ruta).parent_path());
  std::ofstream(ruta, std::ios::binary) << bytes;
}

void BM_TemperaturasAhora16Discos(benchmark::State& state) {
  char plantilla[] = "/tmp/quorvane-bench-temperaturas-XXXXXX";
  if (!::mkdtemp(plantilla)) {
    state.SkipWithError("mkdtemp");
    return;
  }
  const std::string c = plantilla;
  nlohmann::json lista = nlohmann::json::array();
  std::vector<std::uint32_t> numeros;
  for (std::uint32_t n = 0; n < 16; ++n) {
    const std::string p = c + "/p" + std::to_string(n);
    std::string log(512, '\0');
    const std::uint16_t k = std::uint16_t(273 + 30 + n);  // composite temperature, Kelvin
    log[1] = char(k & 0xFF);
    log[2] = char(k >> 8);
    escribir(p + "/nvme-log02.bin", log);
    escribir(p + "/nvme-identify.bin", std::string(4096, '\0'));
    const std::string img = c + "/d" + std::to_string(n) + ".img";
    escribir(img, "");
    std::filesystem::resize_file(img, 1 << 20);
    lista.push_back({{"numero", n}, {"respaldo", img}, {"bus", "NVMe"}, {"medio", "SSD"}, {"paginas", p}});
    numeros.push_back(n);
  }
  escribir(c + "/discos.json", lista.dump());
  escribir(c + "/unidades.json", R"({"C": {"carpeta": "/"}})");
  win::SetEnvironmentVariableW("QUORVANE_DISCOS", c + "/discos.json");
  win::SetEnvironmentVariableW("QUORVANE_UNIDADES", c + "/unidades.json");
  win::reload_drive_map();
  const auto r = comandos::temperaturas_ahora(numeros);
  if (!r.ok || r.valor.size() != 16 || r.valor[15][1] != 45)
    state.SkipWithError("the fixture disks give no temperatures");
  for (auto _ : state) benchmark::DoNotOptimize(comandos::temperaturas_ahora(numeros));
  std::filesystem::remove_all(c);
}
BENCHMARK(BM_TemperaturasAhora16Discos)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
