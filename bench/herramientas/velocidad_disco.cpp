// The speed test's figures on one mapped drive, or the cost of one activity
// sample, for bench/compare/velocidad.sh.
//   velocidad_disco prueba <letra> <mb>   -> "escritura lectura aleatoria" in MB/s
//   velocidad_disco muestra <n>           -> milliseconds per sample, median of n
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "salud/muestreo.h"
#include "salud/velocidad.h"
#include "win/actividad.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "uso: velocidad_disco prueba <letra> <mb> | muestra <n>\n");
    return 2;
  }
  const std::string modo = argv[1];
  if (modo == "prueba" && argc >= 4) {
    std::atomic<bool> parar{false}, en_curso{false};
    salud::SpeedTestEnvironment env;
    env.parar = &parar;
    env.en_curso = &en_curso;
    env.emitir = [](std::string_view, const nlohmann::ordered_json&) { return true; };
    const auto r = salud::medir_velocidad(argv[2], std::uint32_t(std::strtoul(argv[3], nullptr, 10)), env);
    if (const auto* e = std::get_if<std::string>(&r)) {
      std::fprintf(stderr, "%s\n", e->c_str());
      return 1;
    }
    const auto& v = std::get<nlohmann::ordered_json>(r)["velocidad"];
    std::printf("%.1f %.1f %.2f\n", v["escritura_secuencial"].get<double>(), v["lectura_secuencial"].get<double>(),
                v["lectura_aleatoria_4k"].get<double>());
    return 0;
  }
  if (modo == "muestra") {
    const int n = std::max(1, std::atoi(argv[2]));
    std::vector<double> ms;
    std::size_t procesos = 0;
    for (int i = 0; i < n; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      std::uint64_t a, b, c;
      win::GetSystemTimes(a, b, c);
      const auto mapa = salud::read_process_table([](void* buf, std::uint32_t tam, std::uint32_t* dev) {
        return win::NtQuerySystemInformation(win::kSystemProcessInformation, buf, tam, dev);
      });
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      procesos = mapa.size();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.2f %zu\n", ms[ms.size() / 2], procesos);
    return 0;
  }
  return 2;
}
