// The speed test's figures on one mapped drive, or the cost of one activity
// sample, for bench/compare/velocidad.sh.
//   velocidad_disco prueba <letra> <mb>   -> "escritura lectura aleatoria" in MB/s
//   velocidad_disco muestra <n>           -> milliseconds per sample, median of n
//   velocidad_disco tasas <letra> <s>     -> the sampler run s seconds on the drive's disk:
//                                            one line per 500 ms pair, "t MB/s-read MB/s-written"
//                                            (t: Unix seconds at the pair's end, MB = 10^6 bytes)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "salud/identificacion.h"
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
  if (modo == "tasas" && argc >= 4) {
    const auto disco = salud::identify_volume_disk(argv[2]);
    if (!disco.disk_number) {
      std::fprintf(stderr, "no disk behind %s\n", argv[2]);
      return 1;
    }
    const double inicio = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    auto h = salud::start_activity_sampler(true, *disco.disk_number);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3]) * 1000));
    const auto m = salud::stop_activity_sampler(h);
    for (std::size_t i = 1; i < m.size(); ++i) {
      const double dt = m[i].t - m[i - 1].t;
      if (!m[i].disco || !m[i - 1].disco || dt <= 0) continue;
      std::printf("%.3f %.3f %.3f\n", inicio + m[i].t - m[0].t,
                  double(m[i].bytes_leidos - m[i - 1].bytes_leidos) / 1e6 / dt,
                  double(m[i].bytes_escritos - m[i - 1].bytes_escritos) / 1e6 / dt);
    }
    return 0;
  }
  return 2;
}
