// BLAKE3 of one file, read in 1 MiB pieces, for bench/compare/blake3_b3sum.sh.
//   b3_archivo RUTA [portable|sse41|avx2|avx512]   prints the hash as b3sum does
#include <cstdio>
#include <string>
#include <vector>

#include "lib/blake3.h"
#include "win/archivos.h"

// Settles the kernel before opening the file, then feeds the hash piece by piece, so memory use
// stays flat whatever the file size. Exit 2 means bad usage or a kernel this processor lacks, 1 a
// failed open or read.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "uso: b3_archivo RUTA [portable|sse41|avx2|avx512]\n");
    return 2;
  }
  lib::Blake3Kernel k = lib::blake3_best_kernel();
  if (argc > 2) {
    const std::string n = argv[2];
    // Any name other than the first three selects AVX-512.
    k = n == "portable" ? lib::Blake3Kernel::kPortable
        : n == "sse41"  ? lib::Blake3Kernel::kSse41
        : n == "avx2"   ? lib::Blake3Kernel::kAvx2
                        : lib::Blake3Kernel::kAvx512;
    if (!lib::blake3_kernel_available(k)) {
      std::fprintf(stderr, "este procesador no tiene %s\n", n.c_str());
      return 2;
    }
  }
  auto f = win::Archivo::CreateFileW(argv[1], win::kGenericRead, win::kOpenExisting);
  if (!f) {
    std::fprintf(stderr, "no se abre %s\n", argv[1]);
    return 1;
  }
  lib::Blake3 h(k);
  std::vector<unsigned char> buf(1 << 20);
  for (;;) {
    auto n = f->ReadFile(buf.data(), buf.size());
    if (!n) return 1;
    // Zero bytes read is the end of the file; a failed read has already returned, before any hash
    // is printed.
    if (*n == 0) break;
    h.update(buf.data(), *n);
  }
  for (auto b : h.finalize()) std::printf("%02x", b);
  std::printf("  %s\n", argv[1]);
  return 0;
}
