// Whole-table read of one mapped drive, for bench/compare/mft_fls.sh.
//   leer_tabla LETRA          reads it: records, seconds, peak memory per record
//   leer_tabla LETRA ubicar   prints the byte offset and length of the $MFT's data
//   leer_tabla LETRA tramos   prints each run of the $MFT's valid data: byte offset and length
//   leer_tabla LETRA volcar   prints every entry read, one a line, in the order read

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "mft/tabla_volumen.h"
#include "mft/ubicar.h"
#include "win/memoria.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "uso: leer_tabla LETRA [ubicar]\n");
    return 2;
  }
  char letra = argv[1][0];
  if (argc > 2 && (std::string(argv[2]) == "ubicar" || std::string(argv[2]) == "tramos")) {
    auto h = win::Dispositivo::CreateFileW(std::string("\\\\.\\") + letra + ":", win::kGenericRead, 3, 0);
    if (!h) return 1;
    mft::VolumeReader l(std::move(*h), 0, UINT64_MAX);
    auto m = mft::locate_mft(l);
    if (!mft::ok(m)) return 1;
    const auto& x = std::get<0>(m);
    if (std::string(argv[2]) == "tramos") {
      std::uint64_t quedan = x.valid_length;
      for (const auto& t : x.runs) {
        const std::uint64_t largo = std::min(quedan, t.length * x.cluster_size);
        if (largo == 0) break;
        if (t.on_disk)
          std::printf("%llu %llu\n", (unsigned long long)(t.first_cluster * x.cluster_size), (unsigned long long)largo);
        quedan -= largo;
      }
      return 0;
    }
    std::printf("%llu %llu %zu\n", (unsigned long long)(x.runs[0].first_cluster * x.cluster_size),
                (unsigned long long)x.valid_length, x.runs.size());
    return 0;
  }
  std::atomic<bool> cancel{false};
  auto t0 = std::chrono::steady_clock::now();
  auto r = mft::read_volume_table(letra, cancel, nullptr);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!mft::ok(r)) {
    std::fprintf(stderr, "%s\n", std::get<1>(r).message().c_str());
    return 1;
  }
  if (argc > 2 && std::string(argv[2]) == "volcar") {
    for (const auto& e : std::get<0>(r)) {
      std::printf("%llu\t%llu\t%s\t%llu\t%llu\t%llu\t%llu\t%x\t%d%d%d\n", (unsigned long long)e.record_number,
                  (unsigned long long)e.parent_number, e.name.c_str(), (unsigned long long)e.size,
                  (unsigned long long)e.allocated, (unsigned long long)e.modified, (unsigned long long)e.created,
                  e.attributes, e.directory, e.extra_link, e.name_surrogate);
    }
  }
  const auto pico = win::GetProcessMemoryInfo().PeakWorkingSetSize;
  std::size_t n = std::get<0>(r).size();
  std::fprintf(stderr, "registros %zu segundos %.3f pico_kib %llu bytes_por_registro %.1f\n", n, s,
               static_cast<unsigned long long>(pico / 1024), n ? double(pico) / double(n) : 0.0);
  return 0;
}
