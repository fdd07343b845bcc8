// The disk list command once with a fresh inventory, its JSON on the standard
// output; with --cache N, N answers from the cache after one build and the
// time of one answer.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "salud/inventario.h"

int main(int argc, char** argv) {
  salud::DiskInventoryCache cache;
  if (argc > 2 && std::string(argv[1]) == "--cache") {
    const unsigned long n = std::stoul(argv[2]);
    salud::refresh_disk_inventory_cache(cache);
    std::size_t bytes = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (unsigned long i = 0; i < n; ++i) bytes += salud::discos_fisicos(cache, false).dump().size();
    const auto t1 = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count() / double(n ? n : 1);
    std::printf("%.4f ms per cached answer (%zu bytes each)\n", ms, n ? bytes / n : 0);
    return 0;
  }
  std::cout << salud::discos_fisicos(cache, true).dump() << "\n";
  return 0;
}
