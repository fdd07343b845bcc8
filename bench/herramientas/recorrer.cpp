// The size walk of the given roots (Windows paths), as bench/compare/walk.sh
// times it: prints files, folders, files/s, tree-lock wait and peak RSS.
//   recorrer [--hilos N] RAIZ...   N: the walk's threads per drive (3 as for a
//   rotating disk, else 4..24 as for that many processors); without it, as the
//   walk chooses (the disk's probe, printed with its time).
//   recorrer --volcar FILE ...: also writes the whole result to FILE, sorted,
//   so two builds' walks of one tree can be compared byte for byte.

#include <cctype>
#include <chrono>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "escaneo/recorrido.h"
#include "win/lecturas_al_azar.h"
#include "win/memoria.h"

namespace {

std::string ruta_de(const std::vector<escaneo::FolderTreeNode>& arbol, std::uint32_t i) {
  std::string r = arbol[i].nombre;
  for (std::uint32_t p = arbol[i].padre; p != escaneo::SIN_PADRE; p = arbol[p].padre) r = arbol[p].nombre + "\\" + r;
  return r;
}

void volcar(const escaneo::RootWalkResult& r, const std::string& archivo) {
  std::vector<std::string> l;
  for (std::uint32_t i = 0; i < r.arbol.size(); ++i) {
    const auto& n = r.arbol[i];
    l.push_back("carpeta " + ruta_de(r.arbol, i) + " " + std::to_string(n.tam) + " " + std::to_string(n.local) + " " +
                std::to_string(n.archivos) + " " + std::to_string(n.reciente) + " " + std::to_string(n.hijos.size()));
  }
  auto totales = [&](const char* que, const std::vector<std::vector<escaneo::TotalTipo>>& v) {
    for (std::size_t k = 0; k < v.size(); ++k)
      for (const auto& t : v[k])
        l.push_back(std::string(que) + " " + std::to_string(k) + " " + t.tipo + " " + std::to_string(t.bytes) + " " +
                    std::to_string(t.cantidad));
  };
  totales("tipo", r.tipos);
  totales("edad", r.edades);
  totales("tamano", r.tamanos);
  auto lista = [&](const char* que, const std::vector<escaneo::LargeFileEntry>& v) {
    for (const auto& f : v)
      l.push_back(std::string(que) + " " + f.ruta + " " + std::to_string(f.bytes) + " " + std::to_string(f.local) +
                  " " + std::to_string(f.modificado));
  };
  lista("grande", r.grandes);
  lista("duplicado", r.duplicate_candidates);
  lista("nube", r.all_cloud_large_files);
  lista("fechado", r.dated_name_files);
  lista("viejo", r.old_system_files);
  lista("comprimible", r.compressible_files);
  lista("foto", r.picture_files);
  lista("medio", r.media_files);
  for (const auto& v : r.empty_folders) l.push_back("vacia " + v);
  for (std::size_t i = 0; i < r.files_over_1mib.size(); ++i) {
    const auto& e = r.files_over_1mib[i];
    l.push_back("1mib " + escaneo::tree_file_path(r.arbol, e.carpeta, r.files_over_1mib.name(i)) + " " +
                std::to_string(e.bytes) + " " + std::to_string(e.modificado));
  }
  l.push_back("errores " + std::to_string(r.errores));
  std::sort(l.begin(), l.end());
  std::ofstream o(archivo, std::ios::binary);
  for (const auto& x : l) o << x << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> raices(argv + 1, argv + argc);
  escaneo::WalkOptions opciones;
  std::string volcado;
  if (raices.size() >= 2 && raices[0] == "--volcar") {
    volcado = raices[1];
    raices.erase(raices.begin(), raices.begin() + 2);
  }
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
  if (!volcado.empty()) volcar(r, volcado);
  return 0;
}
