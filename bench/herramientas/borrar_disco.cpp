// One secure erase of disk N end to end (inventories, checks, elevation,
// clean all, verification), as borrado_ejecutar runs it; the disk is
// confirmed by its model. Exit code 0 only when the erase was done.
#include <cstdio>
#include <string>

#include "superficie/borrado.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "uso: borrar_disco NUMERO MODELO SERIE\n");
    return 2;
  }
  salud::DiskInventoryCache cache;
  superficie::EraseContext c;
  c.solo_mirar = [] { return false; };
  c.carpeta_datos = "C:\\datos";
  c.cache = &cache;
  const auto r = superficie::run_secure_erase({std::uint32_t(std::stoul(argv[1])), argv[2], argv[3], argv[2]}, c);
  if (!r.hecho) {
    std::fprintf(stderr, "%s\n", r.error.c_str());
    return 1;
  }
  return 0;
}
