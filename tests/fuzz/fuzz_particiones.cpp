// Any bytes as the start of a disk: the partition table reader must answer
// GPT, MBR or RAW without reading past what it bounds, and number the
// entries in table order.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "roto.h"
#include "temporal.h"
#include "win/tabla_particiones.h"

namespace {

const std::string& archivo() {
  static const std::string ruta = archivo_temporal("/tmp/fuzz-particiones-XXXXXX");
  return ruta;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  std::FILE* f = std::fopen(archivo().c_str(), "wb");
  if (!f) std::abort();
  if (largo) std::fwrite(datos, 1, largo, f);
  std::fclose(f);
  // 512-byte sectors and 4Kn disks read the same bytes differently.
  for (std::uint32_t sector : {512u, 4096u}) {
    const auto t = win::read_partition_table(archivo(), sector);
    if (!t) roto("un archivo legible da error");
    if (t->estilo != "GPT" && t->estilo != "MBR" && t->estilo != "RAW") roto("un estilo desconocido");
    if (t->estilo == "RAW" && !t->entradas.empty()) roto("RAW con entradas");
    for (std::size_t i = 0; i < t->entradas.size(); ++i)
      if (t->entradas[i].numero != i + 1) roto("números fuera de orden");
  }
  return 0;
}
