#pragma once
// The partition table of a disk image or block device, read as Windows'
// partition manager reads it: GPT (protective MBR, header at LBA 1) or MBR
// (four primary slots and the chain of logical partitions).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "win/resultado.h"

namespace win {

struct EntradaParticion {
  std::uint32_t numero = 0;   // 1, 2, ... in table order (logical ones after the primary slots)
  std::uint64_t inicio = 0;   // bytes from the start of the disk
  std::uint64_t tamano = 0;   // bytes
  std::string tipo_gpt;       // "{c12a7328-f81f-11d2-ba4b-00a0c93ec93b}", "" on MBR
  std::uint8_t tipo_mbr = 0;  // the MBR type byte, 0 on GPT
  bool activa = false;        // MBR boot indicator 0x80
  bool logica = false;        // inside an extended partition
};

struct TablaParticiones {
  std::string estilo;  // "GPT", "MBR" or "RAW" (no table)
  std::vector<EntradaParticion> entradas;
};

// A device or image that cannot be read is an error (a block device this
// process may not open is answered from the kernel's partitions instead); a
// readable one without a valid table is "RAW" with no entries.
Resultado<TablaParticiones> read_partition_table(const std::string& ruta_host, std::uint32_t sector = 512);

// The byte parser both systems share, over a reader of the disk's bytes
// (false when a range cannot be read whole).
using LeerBytes = std::function<bool(std::uint64_t desde, void* datos, std::size_t tam)>;
TablaParticiones parse_partition_table(const LeerBytes& leer, std::uint32_t sector = 512);

// The 16 GUID bytes as they lie on disk (first three fields little-endian)
// as Windows prints them: lower case in braces.
std::string guid_text(const unsigned char* b);

}  // namespace win
