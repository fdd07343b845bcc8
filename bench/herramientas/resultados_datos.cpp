// Writes the benchmark's data as files for the outside tools:
// arbol.bin (2,000,000 nodes), carpetas.txt and archivos.txt (one name per line).
// Usage: resultados_datos <host folder>
#include <cstdio>
#include <fstream>
#include <string>

#include "../generar_resultados.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: resultados_datos <carpeta>\n");
    return 2;
  }
  const std::string d = argv[1];
  const auto h = banco::synthetic_result(2'000'000, 300'000);
  std::ofstream(d + "/arbol.bin", std::ios::binary) << banco::tree_bytes(h);
  std::ofstream(d + "/carpetas.txt", std::ios::binary) << banco::folder_names_text(h);
  std::ofstream(d + "/archivos.txt", std::ios::binary) << banco::file_names_text(h);
  return 0;
}
