// The archive for bench/compare/archive.sh:
//   archivar_carpeta archivar ORIGEN DISCO DATOS   one folder archived (exit 0 only when done, nothing left)
//   archivar_carpeta indice DATOS REGISTRO         one record added to DATOS\archivo.json, as an archiving does
// (Windows paths; REGISTRO is a file holding a JSON array of one record).
#include <atomic>
#include <cstdio>
#include <string>
#include <variant>

#include "archivo/archivar.h"
#include "archivo/registro.h"

int main(int argc, char** argv) {
  const std::string modo = argc == 5 || argc == 4 ? argv[1] : "";
  if (modo == "archivar" && argc == 5) {
    std::atomic<bool> parar{false};
    auto r = archivo::archive_folder(argv[2], argv[3], false, argv[4], parar, {});
    if (auto* texto = std::get_if<std::string>(&r)) {
      std::fprintf(stderr, "%s\n", texto->c_str());
      return 1;
    }
    const auto& a = std::get<archivo::Archivado>(r);
    std::printf("%s, %llu bytes%s%s\n", a.item.destino.value_or("").c_str(),
                static_cast<unsigned long long>(a.item.bytes), a.aviso ? "; " : "", a.aviso.value_or("").c_str());
    return a.aviso ? 1 : 0;
  }
  if (modo == "indice" && argc == 4) {
    const auto nuevos = archivo::read_archive_records(argv[3]);
    if (nuevos.size() != 1) {
      std::fprintf(stderr, "REGISTRO must hold one record\n");
      return 2;
    }
    auto leido = archivo::read_archive_file(archivo::index_path(argv[2]));
    std::vector<archivo::Archivada> lista;
    for (auto& r : leido.lista)
      if (!archivo::same_archive_entry(r, nuevos[0].origen, nuevos[0].destino)) lista.push_back(std::move(r));
    lista.push_back(nuevos[0]);
    if (auto e = archivo::write_archive_index(argv[2], lista)) {
      std::fprintf(stderr, "%s\n", e->c_str());
      return 1;
    }
    std::printf("%zu records\n", lista.size());
    return 0;
  }
  std::fprintf(stderr, "uso: archivar_carpeta archivar ORIGEN DISCO DATOS | indice DATOS REGISTRO\n");
  return 2;
}
