// The two read-only reports of the Disks screen, for bench/compare/riesgo.sh:
//   riesgo_banco volcar <carpeta>   the held tree as nodos.tsv (nombre, padre,
//                                   tam, local, reciente) and the outside
//                                   lists as fuera.json, for the Python side
//   riesgo_banco generar            only builds the held tree in memory
//   riesgo_banco perdida [salida]   builds it, holds it, runs `riesgo_perdida`
//                                   once while another thread keeps taking the
//                                   held-result lock, and reports how long that
//                                   thread waited at most (the lock's hold)
//   riesgo_banco respaldos [salida] one `respaldos_google_drive`; its totals
// The tree: 5,000,000 folders on C:, D: and E: (depth-first ids), each
// folder's own files of a heavy-tailed size,
// sizes summed upwards as a walk would; the user's shell folders as the layer
// finds them, with large subfolders; D: and E: with top-level folders, some
// same-named on both with one resized to within a tenth of the other.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "comandos/estado.h"
#include "comandos/respaldo_drive.h"
#include "comandos/riesgo.h"
#include "escaneo/nube.h"
#include "plataforma/carpetas_shell.h"
#include "plataforma/rutas_protegidas.h"
#include "respaldo_drive/raices.h"

namespace {

using Reloj = std::chrono::steady_clock;
constexpr std::uint32_t NODOS = 5'000'000;
constexpr std::uint64_t MiB = 1048576;

double ms_desde(Reloj::time_point t) { return std::chrono::duration<double, std::milli>(Reloj::now() - t).count(); }

constexpr const char* PALABRAS[] = {"Fotos",   "cache",     "Documentos", "node_modules", "Vídeos", "build",  "src",
                                    "Temp",    "Descargas", "proyecto",   "backup",       "Música", "assets", "logs",
                                    "AppData", "Steam",     "juegos",     "informes",     "2024",   "release"};
constexpr const char* ARRIBA[] = {
    "Fotos",        "Proyectos",          "Juegos", "Música",    "Backup", "Películas", "Trabajo",  "Windows",
    "$RECYCLE.BIN", "Quorvane - Archivo", "Steam",  "Programas", "Series", "Libros",    "Clientes", "Escaneos"};

struct Generador {
  std::mt19937_64 azar{58};
  corrida::HeldAnalysis h;
  std::vector<std::uint64_t> propios;  // each folder's own files

  std::uint32_t nodo(std::uint32_t padre, std::string nombre) {
    const auto id = static_cast<std::uint32_t>(h.arbol.size());
    escaneo::FolderTreeNode n;
    n.nombre = std::move(nombre);
    n.padre = padre;
    n.reciente = 1'600'000'000 + azar() % 150'000'000;
    if (padre != escaneo::SIN_PADRE) h.arbol[padre].hijos.push_back(id);
    h.arbol.push_back(std::move(n));
    // Most folders hold little, one in ten a few MiB, one in two hundred
    // tens of MiB to 2 GiB.
    const auto r = azar() % 1000;
    propios.push_back(r < 895 ? azar() % MiB : r < 995 ? azar() % (40 * MiB) : 50 * MiB + azar() % (2000 * MiB));
    return id;
  }

  std::string nombre() { return std::string(PALABRAS[azar() % 20]) + "-" + std::to_string(azar() % 100000); }

  // Random growth below the given folders, taken in turn, until `hasta`
  // nodes exist: each turn gives a seed 2..20 children, each new folder 0..4
  // of its own, at most 8 levels down.
  void crecer(std::vector<std::uint32_t> semillas, std::uint32_t hasta) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> abiertos;  // (node, children left), depth = stack size
    std::size_t s = 0;
    while (h.arbol.size() < hasta) {
      while (!abiertos.empty() && abiertos.back().second == 0) abiertos.pop_back();
      if (abiertos.empty()) abiertos.emplace_back(semillas[s++ % semillas.size()], 2 + azar() % 19);
      const auto padre = abiertos.back().first;
      --abiertos.back().second;
      const auto id = nodo(padre, nombre());
      if (abiertos.size() < 9) abiertos.emplace_back(id, azar() % 5);
    }
  }
};

corrida::HeldAnalysis arbol_de_banco() {
  Generador g;
  g.h.arbol.reserve(NODOS);
  g.propios.reserve(NODOS);
  // C: with the user's shell folders where the layer finds them.
  const auto c = g.nodo(escaneo::SIN_PADRE, "C:\\");
  g.h.raices.push_back(c);
  std::vector<std::uint32_t> personales;
  for (const auto& f : plataforma::user_shell_folders()) {
    std::string_view resto = f.ruta;
    if (resto.size() < 3 || resto.substr(1, 2) != ":\\") continue;
    resto.remove_prefix(3);
    std::uint32_t en = c;
    while (!resto.empty()) {
      const auto corte = resto.find('\\');
      const std::string parte(resto.substr(0, corte));
      resto = corte == std::string_view::npos ? std::string_view() : resto.substr(corte + 1);
      const auto& hijos = g.h.arbol[en].hijos;
      auto it = std::find_if(hijos.begin(), hijos.end(), [&](std::uint32_t k) { return g.h.arbol[k].nombre == parte; });
      en = it != hijos.end() ? *it : g.nodo(en, parte);
    }
    personales.push_back(en);
  }
  personales.push_back(c);
  g.crecer(personales, 2'000'000);
  // D: and E: each with 40 top-level folders, then their subtrees.
  std::vector<std::uint32_t> d_arriba, e_arriba;
  for (const char* letra : {"D:\\", "E:\\"}) {
    const auto r = g.nodo(escaneo::SIN_PADRE, letra);
    g.h.raices.push_back(r);
    auto& arriba = letra[0] == 'D' ? d_arriba : e_arriba;
    for (int k = 0; k < 40; ++k)
      arriba.push_back(g.nodo(r, std::string(ARRIBA[k % 16]) + (k < 16 ? "" : "-" + std::to_string(k % 24))));
    g.crecer(arriba, letra[0] == 'D' ? 3'500'000 : NODOS);
  }
  // Sizes upwards (parents have lower ids).
  auto& a = g.h.arbol;
  // A third of the folders keep an eighth of their own files online only.
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i].tam = g.propios[i];
    a[i].local = g.propios[i] - g.propios[i] / 8 * (i % 3 == 0);
  }
  for (std::size_t i = a.size(); i-- > 0;) {
    if (a[i].padre != escaneo::SIN_PADRE) {
      a[a[i].padre].tam += a[i].tam;
      a[a[i].padre].local += a[i].local;
      a[a[i].padre].reciente = std::max(a[a[i].padre].reciente, a[i].reciente);
    }
  }
  // Every third same-named pair made a copy: E:'s folder grows to 97 % of D:'s.
  for (std::size_t k = 0; k < d_arriba.size(); k += 3) {
    const auto d = d_arriba[k], e = e_arriba[k];
    if (a[e].tam >= a[d].tam) continue;
    const auto mas = (a[d].tam - a[e].tam) / 100 * 97;
    for (auto n = e; n != escaneo::SIN_PADRE; n = a[n].padre) a[n].tam += mas, a[n].local += mas;
  }
  return std::move(g.h);
}

// What riesgo_perdida reads outside the tree, read the same way.
nlohmann::json fuera_json(const corrida::HeldAnalysis& h) {
  nlohmann::json j;
  j["raices"] = h.raices;
  j["personales"] = nlohmann::json::array();
  for (const auto& f : plataforma::user_shell_folders()) j["personales"].push_back(f.ruta);
  j["google_drive"] = respaldo_drive::read_google_drive_roots();
  j["nubes"] = nlohmann::json::array();
  for (const auto& n : escaneo::find_cloud_roots()) j["nubes"].push_back({n.prefijo, n.nombre});
  j["sistema"] = plataforma::system_drive();
  return j;
}

int uso() {
  std::fprintf(stderr, "uso: riesgo_banco volcar <carpeta> | generar | perdida [salida] | respaldos [salida]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view orden = argc >= 2 ? argv[1] : "";
  const std::string salida = argc >= 3 ? argv[2] : "";
  if (orden == "volcar" && argc == 3) {
    const auto h = arbol_de_banco();
    std::ofstream tsv(salida + "/nodos.tsv", std::ios::binary);
    std::string linea;
    for (const auto& n : h.arbol) {
      linea = n.nombre;
      for (auto v : {std::uint64_t(n.padre), n.tam, n.local, n.reciente}) (linea += '\t') += std::to_string(v);
      tsv << linea << '\n';
    }
    std::ofstream(salida + "/fuera.json", std::ios::binary) << fuera_json(h).dump();
    std::size_t indice = 0;
    for (const auto& n : h.arbol) indice += n.padre != escaneo::SIN_PADRE && n.tam >= 100 * MiB;
    std::fprintf(stderr, "%zu carpetas, %zu de al menos 100 MiB\n", h.arbol.size(), indice);
    return tsv ? 0 : 1;
  }
  if (orden == "generar" && argc == 2) return arbol_de_banco().arbol.size() == NODOS ? 0 : 1;
  if (orden == "perdida" && argc <= 3) {
    const auto t0 = Reloj::now();
    comandos::Estado e(".");
    e.resultado.set(arbol_de_banco());
    const double generar = ms_desde(t0);
    // The lock's hold, traced from outside: a thread that takes it over and
    // over waits, at most, about as long as the report holds it.
    std::atomic<bool> fin{false};
    double espera_max = 0;
    std::uint64_t tomas = 0;
    std::thread sonda([&] {
      while (!fin.load()) {
        const auto t = Reloj::now();
        { auto g = e.resultado.lock(); }
        espera_max = std::max(espera_max, ms_desde(t));
        ++tomas;
      }
    });
    const auto t1 = Reloj::now();
    const auto r = comandos::riesgo_perdida(e);
    const double llamada = ms_desde(t1);
    fin = true;
    sonda.join();
    if (!r.ok) {
      std::fprintf(stderr, "%s\n", r.error.c_str());
      return 1;
    }
    if (!salida.empty()) std::ofstream(salida, std::ios::binary) << r.valor.dump();
    std::fprintf(
        stderr,
        "generar %.1f ms, riesgo_perdida %.1f ms, cerrojo retenido a lo sumo %.1f ms (%llu tomas de la sonda), %zu carpetas\n",
        generar, llamada, espera_max, static_cast<unsigned long long>(tomas), r.valor["carpetas"].size());
    return 0;
  }
  if (orden == "respaldos" && argc <= 3) {
    comandos::Estado e(".");
    const auto t0 = Reloj::now();
    const auto r = comandos::respaldos_google_drive(e);
    const double ms = ms_desde(t0);
    if (!r.ok) return 1;
    if (!salida.empty()) std::ofstream(salida, std::ios::binary) << r.valor.dump();
    for (const auto& c : r.valor)
      std::fprintf(stderr, "%.1f ms: %s bytes %llu archivos %llu\n", ms, c["ruta"].get<std::string>().c_str(),
                   static_cast<unsigned long long>(c["bytes"].get<std::uint64_t>()),
                   static_cast<unsigned long long>(c["archivos"].get<std::uint64_t>()));
    return 0;
  }
  return uso();
}
