// The size walk with only the picture candidates collected, then the
// similar-pictures step on the pool, as bench/compare/pictures.sh times it:
// prints each offered picture with the one it is kept beside (stdout), then
// candidates, pictures offered, groups and seconds of each part (stderr).
//   fotos RAIZ...

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "corrida/analisis.h"
#include "escaneo/recorrido.h"
#include "hallazgos/fotos.h"

int main(int argc, char** argv) {
  std::vector<std::string> raices(argv + 1, argv + argc);
  if (raices.empty()) {
    std::fprintf(stderr, "uso: fotos RAIZ...\n");
    return 2;
  }
  escaneo::FindingOptions o;
  for (bool* b : {&o.versiones, &o.nube_libera, &o.viejos_sistema, &o.papelera, &o.vacias, &o.comprimir, &o.hibernacion,
                  &o.componentes, &o.restauracion, &o.restos_programas, &o.modelos_ia, &o.drivers_viejos,
                  &o.medios_repetidos, &o.sistema_linux, &o.contenedores, &o.carpetas_frias, &o.videos_achicables})
    *b = false;
  o.fotos_parecidas = true;
  auto progreso = escaneo::new_progress_record(raices.size(), 0, 0);
  escaneo::WalkInputs entradas;
  entradas.opciones = o;
  const auto t0 = std::chrono::steady_clock::now();
  const auto r = escaneo::walk_and_measure_roots(raices, {}, {}, *progreso, entradas);
  const auto t1 = std::chrono::steady_clock::now();

  const std::vector<corrida::PlaceRuleResult> lugares;
  const escaneo::Reglas reglas;
  const std::vector<escaneo::RaizNube> nubes;
  const std::vector<plataforma::Disco> discos;
  const corrida::Pospuestos pospuestos;
  const std::string huellas;
  const corrida::FindingsInput e{lugares, o, r, reglas, nubes, discos, pospuestos, *progreso, huellas};
  hallazgos::Trabajo t;
  hallazgos::similar_pictures_step(e, t);
  const auto t2 = std::chrono::steady_clock::now();

  std::size_t ofrecidas = 0;
  std::set<std::string> guardadas;
  for (const auto& h : t.hallazgos) {
    if (h.regla != "fotos_parecidas") continue;
    for (const auto& it : h.items) {
      ++ofrecidas;
      const std::string nota = it.nota.value_or("");
      guardadas.insert(nota);
      std::printf("%s\t%s\n", it.ruta.c_str(), nota.c_str());
    }
  }
  std::fprintf(stderr, "candidatas %zu ofrecidas %zu grupos %zu recorrido %.3f s fotos %.3f s\n",
               r.picture_files.size(), ofrecidas, guardadas.size(), std::chrono::duration<double>(t1 - t0).count(),
               std::chrono::duration<double>(t2 - t1).count());
  return 0;
}
