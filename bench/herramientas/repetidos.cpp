// The size walk with only exact duplicates collected, then the duplicates
// step, as bench/compare/duplicates.sh times it: prints candidates, groups,
// copies offered, MB read and seconds of each part.
//   repetidos MINIMO_MIB [--huellas RUTA] RAIZ...

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "corrida/analisis.h"
#include "escaneo/recorrido.h"
#include "hallazgos/pasos.h"
#include "win/reloj.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) {
    std::fprintf(stderr, "uso: repetidos MINIMO_MIB [--huellas RUTA] RAIZ...\n");
    return 2;
  }
  escaneo::FindingOptions o;
  o = escaneo::FindingOptions{};
  for (bool* b :
       {&o.versiones, &o.nube_libera, &o.viejos_sistema, &o.papelera, &o.vacias, &o.comprimir, &o.fotos_parecidas,
        &o.hibernacion, &o.componentes, &o.restauracion, &o.restos_programas, &o.modelos_ia, &o.drivers_viejos,
        &o.medios_repetidos, &o.sistema_linux, &o.contenedores, &o.carpetas_frias, &o.videos_achicables})
    *b = false;
  o.min_duplicate_bytes = std::strtoull(args[0].c_str(), nullptr, 10) * 1'048'576;
  std::string huellas;
  std::size_t i = 1;
  if (args.size() > 3 && args[1] == "--huellas") {
    huellas = args[2];
    i = 3;
  }
  std::vector<std::string> raices(args.begin() + static_cast<long>(i), args.end());
  auto progreso = escaneo::new_progress_record(raices.size(), 0, 0);
  escaneo::WalkInputs entradas;
  entradas.opciones = o;
  const auto t0 = std::chrono::steady_clock::now();
  const auto r = escaneo::walk_and_measure_roots(raices, {}, {}, *progreso, entradas);
  const auto t1 = std::chrono::steady_clock::now();

  const std::vector<corrida::PlaceRuleResult> lugares;
  const escaneo::Reglas reglas;
  const std::vector<escaneo::RaizNube> nubes;
  std::vector<plataforma::Disco> discos;
  for (const auto& raiz : raices)
    discos.push_back({raiz.substr(0, 2), raiz.substr(0, 2) + "\\", "", "", 0, 0, false, "fijo", "", "", ""});
  const corrida::Pospuestos pospuestos;
  const corrida::FindingsInput e{lugares, o, r, reglas, nubes, discos, pospuestos, *progreso, huellas};
  hallazgos::Trabajo t;
  hallazgos::exact_duplicates_step(e, t, win::monotono());
  const auto t2 = std::chrono::steady_clock::now();

  std::size_t copias = 0;
  std::set<std::string> guardadas;
  for (const auto& h : t.hallazgos) {
    if (h.regla != "repetidos") continue;
    copias = h.items.size();
    for (const auto& it : h.items) guardadas.insert(*it.original);
  }
  std::fprintf(stderr, "candidatos %zu grupos %zu copias %zu leidos %llu MB recorrido %.3f s repetidos %.3f s\n",
               r.duplicate_candidates.size(), guardadas.size(), copias,
               static_cast<unsigned long long>(progreso->fase_hechos.load() / 1'048'576),
               std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(t2 - t1).count());
  return 0;
}
