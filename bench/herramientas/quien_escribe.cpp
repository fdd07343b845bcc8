// `quien_escribe` as the program runs it, for bench/compare/escritores.sh:
// one call to set the baseline, then `veces` timed calls. Prints the
// processes sampled and each call's milliseconds; with "una", one call only
// after the baseline (for hyperfine).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "escritores/actividad.h"

int main(int argc, char** argv) {
  const bool una = argc > 1 && std::strcmp(argv[1], "una") == 0;
  const int veces = una ? 1 : argc > 1 ? std::atoi(argv[1]) : 20;
  escritores::RanuraActividad ranura;
  escritores::quien_escribe(ranura);
  for (int i = 0; i < veces; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = escritores::quien_escribe(ranura);
    const auto t1 = std::chrono::steady_clock::now();
    if (!una)
      std::printf("%zu %.3f %zu\n", ranura.base->procesos.size(),
                  std::chrono::duration<double, std::milli>(t1 - t0).count(), r.escritores.size());
  }
  return 0;
}
