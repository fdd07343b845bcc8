// What a new-disk move would offer of one drive, for bench/compare/mudanza.sh:
//   opciones_mudanza LETRA      (the drive alone on disk 1; prints each folder's bytes and files)
#include <cstdio>
#include <string>

#include "mudanza/opciones.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]).size() != 1) {
    std::fprintf(stderr, "uso: opciones_mudanza LETRA\n");
    return 2;
  }
  const std::string letra = std::string(argv[1]) + ":";
  salud::PhysicalDisk disco;
  disco.numero = 1;
  salud::DiskPartition p;
  p.letra = letra;
  disco.particiones.push_back(p);
  plataforma::Disco unidad;
  unidad.letra = letra;
  unidad.raiz = letra + "\\";
  unidad.clase = "fijo";
  const auto r = mudanza::new_disk_move_options(1, {disco}, {unidad}, {});
  for (const auto& c : r.carpetas)
    std::printf("%llu %llu %s\n", static_cast<unsigned long long>(c.bytes), static_cast<unsigned long long>(c.archivos),
                c.ruta.c_str());
  return 0;
}
