// diagnosticar <letra>: one `diagnosticar_disco` end to end, as the command
// runs it (3.1 s of samples, the gatherers, the engine), timed; the report's
// cause and sample count on the standard output.
#include <chrono>
#include <cstdio>

#include "comandos/diagnostico.h"
#include "salud/inventario.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: diagnosticar <letra>\n");
    return 2;
  }
  salud::DiskInventoryCache cache;
  comandos::DiagnoseDiskOptions o;
  o.inventario = &cache;
  const auto desde = std::chrono::steady_clock::now();
  const auto r = comandos::diagnosticar_disco(argv[1], o);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - desde).count();
  if (!r.ok) {
    std::fprintf(stderr, "%s\n", r.error.c_str());
    return 1;
  }
  std::printf("%.3f s, causa %s, %zu muestras\n", s, r.valor["causa"].get<std::string>().c_str(),
              r.valor["muestras"].size());
  return 0;
}
