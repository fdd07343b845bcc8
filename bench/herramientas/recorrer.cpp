// The size walk of the given roots (Windows paths), as bench/compare/walk.sh
// times it: prints files, folders, files/s, tree-lock wait and peak RSS.
//   recorrer [--hilos N] RAIZ...   N: the walk's threads per drive (3 as for a
//   rotating disk, else 4..24 as for that many processors); without it, as the
//   walk chooses (the disk's probe, printed with its time).

#include <cctype>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "escaneo/recorrido.h"
#include "win/lecturas_al_azar.h"
#include "win/memoria.h"

int main(int argc, char** argv) {
  std::vector<std::string> raices(argv + 1, argv + argc);
  escaneo::WalkOptions opciones;
  if (raices.size() >= 2 && raices[0] == "--hilos") {
    const unsigned n = static_cast<unsigned>(std::stoul(raices[1]));
    opciones.penalizacion = [n](std::string_view) { return n == 3 ? 1 : 0; };
    opciones.procesadores = n;
    raices.erase(raices.begin(), raices.begin() + 2);
  }
  if (raices.empty()) {
    std::fprintf(stderr, "uso: recorrer [--hilos N] RAIZ...\n");
    return 2;
  }
  if (!opciones.penalizacion) {
    // The probe the walk's choice of threads rests on, timed here (the walk
    // then takes its answer, kept for the process).
    std::set<char> letras;
    for (const auto& r : raices)
      if (!r.empty()) letras.insert(static_cast<char>(std::toupper(static_cast<unsigned char>(r[0]))));
    for (char l : letras) {
      const auto t = std::chrono::steady_clock::now();
      const auto m = win::drive_random_read_latency(l);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
      const std::string clave = std::string(1, l) + ":";
      const unsigned hilos = escaneo::group_thread_count(clave, {}, std::thread::hardware_concurrency(), {});
      if (m)
        std::fprintf(stderr,
                     "sondeo %s: %u lecturas, cuartil bajo %.3f ms, mediana %.3f ms, %u juntas en %.3f ms; %.1f ms; "
                     "%u hilos\n",
                     clave.c_str(), m->lecturas, m->cuartil_bajo.count() / 1e6, m->mediana.count() / 1e6, m->juntas,
                     m->todas_juntas.count() / 1e6, ms, hilos);
      else std::fprintf(stderr, "sondeo %s: nada que leer (%.1f ms); %u hilos\n", clave.c_str(), ms, hilos);
    }
  }
  auto progreso = escaneo::new_progress_record(raices.size(), 0, 0);
  escaneo::WalkInputs entradas;
  const auto t0 = std::chrono::steady_clock::now();
  const auto r = escaneo::walk_and_measure_roots(raices, {}, {}, *progreso, entradas, opciones);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const auto pico_kib = static_cast<unsigned long long>(win::GetProcessMemoryInfo().PeakWorkingSetSize / 1024);
  std::uint64_t archivos = 0;
  for (auto id : r.raices) archivos += r.arbol[id].archivos;
  std::fprintf(stderr,
               "archivos %llu carpetas %zu errores %llu %.3f s %.0f archivos/s espera_arbol %.3f ms rss_max %llu KiB\n",
               static_cast<unsigned long long>(archivos), r.arbol.size(), static_cast<unsigned long long>(r.errores), s,
               archivos / s, r.espera_arbol_ns / 1e6, pico_kib);
  return 0;
}
