// Records the pages a drive answers, for the recorded-pages folders of
// QUORVANE_DISCOS, through the layer's live-drive reader: NVMe identify
// controller and log page 02h, or ATA IDENTIFY DEVICE and the SMART attribute
// and threshold pages; and `smartctl -j -a` of the same device beside them.
// Usage (root): capturar_paginas /dev/nvme0|/dev/sda <folder>
// Run by hand on a real drive or in a virtual machine with emulated disks.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "win/paginas_vivas.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "uso: %s <dispositivo> <carpeta>\n", argv[0]);
    return 2;
  }
  const std::string dispositivo = argv[1], carpeta = argv[2];
  const bool nvme = dispositivo.find("nvme") != std::string::npos;
  const char* nvme_paginas[] = {"nvme-identify", "nvme-log02", "smartctl"};
  const char* ata_paginas[] = {"ata-identify", "smart-d0", "smart-d1", "smartctl"};
  int r = 0;
  for (const char* nombre : nvme ? std::vector<const char*>(std::begin(nvme_paginas), std::end(nvme_paginas))
                                 : std::vector<const char*>(std::begin(ata_paginas), std::end(ata_paginas))) {
    const auto p = win::read_live_page(dispositivo, nombre);
    const std::string ruta = carpeta + "/" + nombre + (std::string(nombre) == "smartctl" ? ".json" : ".bin");
    if (!p.bytes) {
      std::fprintf(stderr, "%s: no respondió (error %u)\n", nombre, unsigned(p.error));
      r = 1;
      continue;
    }
    std::ofstream f(ruta, std::ios::binary);
    if (!(f << *p.bytes)) {
      std::perror(ruta.c_str());
      r = 1;
      continue;
    }
    std::printf("%s: %zu bytes\n", ruta.c_str(), p.bytes->size());
  }
  return r;
}
