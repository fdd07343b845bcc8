// One disk's health record as JSON on standard output (bench/compare/salud.sh):
// registro_salud <disk number>. Exit 1 with the failure text when the disk
// does not open.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "salud/constructor.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "uso: registro_salud <numero>\n";
    return 2;
  }
  char* fin = nullptr;
  const unsigned long n = std::strtoul(argv[1], &fin, 10);
  if (!*argv[1] || *fin || n > 0xFFFFFFFFul) {
    std::cerr << "número de disco inválido\n";
    return 2;
  }
  auto r = salud::build_health_report(std::uint32_t(n));
  if (auto* t = std::get_if<std::string>(&r)) {
    std::cerr << *t << "\n";
    return 1;
  }
  std::cout << salud::to_json(std::get<salud::HealthReport>(r)).dump(2) << "\n";
  return 0;
}
