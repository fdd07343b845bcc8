// One run of the folder move engine, as bench/compare/engine.sh times it:
// prints the outcome's counts; exit 0 only for a whole, clean run.
//   mudar_carpeta mover|copiar ORIGEN DESTINO DISCO   (Windows paths: T:\datos E:\dst E:\)

#include <atomic>
#include <cstdio>
#include <string>
#include <variant>

#include "mudanza/motor.h"

int main(int argc, char** argv) {
  const std::string modo = argc == 5 ? argv[1] : "";
  if (modo != "mover" && modo != "copiar") {
    std::fprintf(stderr, "uso: mudar_carpeta mover|copiar ORIGEN DESTINO DISCO\n");
    return 2;
  }
  mudanza::MoveRequest p;
  p.mover = modo == "mover";
  p.origen = argv[2];
  p.destino = argv[3];
  p.disco = argv[4];
  std::atomic<bool> parar{false}, pausa{false};
  const auto r = mudanza::move_folder_tree(p, parar, pausa, {}, {});
  if (const auto* rechazo = std::get_if<std::string>(&r)) {
    std::fprintf(stderr, "%s\n", rechazo->c_str());
    return 1;
  }
  const auto& o = std::get<mudanza::MoveOutcome>(r);
  std::printf("archivos %llu, %llu bytes, %zu fallidos, %zu sin borrar\n", static_cast<unsigned long long>(o.archivos),
              static_cast<unsigned long long>(o.bytes), o.fallidos.size(), o.sin_borrar.size());
  return o.fallidos.empty() && o.sin_borrar.empty() && !o.cancelado ? 0 : 1;
}
