// One compaction of a listed virtual disk end to end (list, WSL shutdown,
// the free-file wait, elevation, cmd.exe, diskpart, the log reader), as
// achicar_disco_virtual runs it. Exit code 0 only when the file shrank.
#include <cstdio>

#include "virtuales/achicar.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: achicar_virtual RUTA\n");
    return 2;
  }
  virtuales::CompactionContext c;
  c.solo_mirar = [] { return false; };
  c.emitir = [](const virtuales::VirtualDiskProgress&) {};
  const auto r = virtuales::compact_virtual_disk(c, argv[1]);
  if (!r.hecho) {
    std::fprintf(stderr, "%s\n", r.error.c_str());
    return 1;
  }
  std::printf("%llu %llu\n", static_cast<unsigned long long>(r.hecho->antes),
              static_cast<unsigned long long>(r.hecho->despues));
  return 0;
}
