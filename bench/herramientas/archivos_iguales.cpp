// files_identical of two files, for bench/compare/iguales_cmp.sh.
//   archivos_iguales A B   exit 0 when equal, 1 when not (as cmp -s)
#include <cstdio>

#include "acciones/comprobaciones.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "uso: archivos_iguales A B\n");
    return 2;
  }
  return acciones::files_identical(argv[1], argv[2]) ? 0 : 1;
}
