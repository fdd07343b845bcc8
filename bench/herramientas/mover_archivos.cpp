// Every file of one folder moved by the executor's `mover` kind, as
// bench/compare/move.sh times it: prints the files moved and their bytes.
//   mover_archivos CARPETA DESTINO      (Windows paths: T:\datos E:)

#include <atomic>
#include <cstdio>
#include <string>

#include "limpieza/ejecutor.h"
#include "win/archivos.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "uso: mover_archivos CARPETA DESTINO\n");
    return 2;
  }
  const std::string carpeta = argv[1];
  corrida::Hallazgo h;
  h.accion = "mover";
  auto lista = win::FindFirstFileExW(carpeta);
  if (!lista) {
    std::fprintf(stderr, "no se puede listar %s\n", carpeta.c_str());
    return 1;
  }
  win::WIN32_FIND_DATAW d;
  while (lista->FindNextFileW(d)) {
    if (d.dwFileAttributes & win::kFileAttributeDirectory) continue;
    corrida::Item i;
    i.ruta = carpeta + "\\" + d.cFileName;
    auto info = win::GetFileInformation(i.ruta);
    i.bytes = i.local = info ? info->tam : 0;
    h.items.push_back(std::move(i));
  }
  std::vector<std::uint64_t> todos;
  for (std::uint64_t i = 0; i < h.items.size(); ++i) todos.push_back(i);
  std::atomic<bool> parar{false};
  const auto r = limpieza::run_cleanup_actions(h, todos, 1, std::string(argv[2]), false, parar, {});
  std::printf("movidos %llu de %zu, %llu bytes\n", static_cast<unsigned long long>(r.hechos), h.items.size(),
              static_cast<unsigned long long>(r.bytes));
  return r.hechos == h.items.size() ? 0 : 1;
}
