// One whole surface test of disk N from block 0, as superficie_iniciar runs
// it, for bench/compare/superficie.sh: in this process when QUORVANE_ELEVADO=1,
// otherwise through an elevated copy of this same program over the pipe.
//   superficie_disco <numero> <carpeta de datos (Windows)>
// Exit code 0 only when the test finished; prints the map's letters counted.
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "salud/inventario.h"
#include "superficie/comandos.h"
#include "superficie/corrida.h"
#include "superficie/lectura.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--superficie")
    return superficie::run_surface_mode(std::vector<std::string>(argv, argv + argc));
  if (argc != 3) {
    std::fprintf(stderr, "uso: superficie_disco NUMERO CARPETA_DE_DATOS\n");
    return 2;
  }
  superficie::SurfaceCommandInputs in;
  in.carpeta_datos = argv[2];
  in.inventario = [] { return salud::query_disk_inventory(); };
  in.emitir = [](const superficie::SurfaceView&) {};
  const auto r = superficie::superficie_iniciar(in, std::uint32_t(std::stoul(argv[1])), true);
  // The reader (or the pipe's) ends right after the run; its CPU counts too.
  while (superficie::surface_test_running().load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!r.error.empty() || !r.vista || r.vista->terminada == 0) {
    std::fprintf(stderr, "%s\n", r.error.empty() ? "sin terminar" : r.error.c_str());
    return 1;
  }
  std::map<char, int> letras;
  for (char c : r.vista->mapa) ++letras[c];
  for (const auto& [c, n] : letras) std::printf("%c=%d ", c, n);
  std::printf("\n");
  return 0;
}
