// `aplicar` of a Recycle Bin finding as the window runs it (apply_suggestion:
// the journal, every item reached and checked, the sends), for
// bench/compare/trash.sh: every file of CARPETA is one item of a held
// analysis whose root is CARPETA. Prints the items done.
//   aplicar_banco CARPETA DATOS      (Windows paths: C:\pequenos\d0 C:\datos)
// Builds against older trees too, which had no item kind.

#include <cstdio>
#include <string>
#include <vector>

#include "comandos/aplicar.h"
#include "win/archivos.h"

namespace {

template <class I>
void mark_as_file(I& item) {
  if constexpr (requires { item.clase; }) item.clase = 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "uso: aplicar_banco CARPETA DATOS\n");
    return 2;
  }
  const std::string carpeta = argv[1];
  corrida::Hallazgo h;
  h.id = "banco";
  h.regla = "temp_usuario";
  h.titulo = "Banco";
  h.riesgo = "revisar";
  h.accion = "papelera";
  auto lista = win::FindFirstFileExW(carpeta);
  if (!lista) {
    std::fprintf(stderr, "no se puede listar %s\n", carpeta.c_str());
    return 1;
  }
  std::vector<std::string> rutas;
  win::WIN32_FIND_DATAW d;
  while (lista->FindNextFileW(d)) {
    if (d.dwFileAttributes & win::kFileAttributeDirectory) continue;
    corrida::Item i;
    i.ruta = carpeta + "\\" + d.cFileName;
    i.bytes = i.local = d.nFileSize;
    mark_as_file(i);
    rutas.push_back(i.ruta);
    h.items.push_back(std::move(i));
  }

  comandos::Estado estado(argv[2]);
  corrida::HeldAnalysis a;
  escaneo::FolderTreeNode raiz;
  raiz.nombre = carpeta;
  a.raices.push_back(0);
  a.arbol.push_back(raiz);
  estado.resultado.set(std::move(a));
  corrida::Resumen r;
  r.hallazgos = {h};
  estado.resumen_actual.set(std::move(r));

  const auto res = comandos::apply_suggestion(estado, h.id, rutas, std::nullopt, std::nullopt);
  if (!res.ok) {
    std::fprintf(stderr, "%s\n", res.error.c_str());
    return 1;
  }
  const auto hechos = res.valor["resultado"]["hechos"].get<std::uint64_t>();
  std::printf("hechos %llu de %zu\n", static_cast<unsigned long long>(hechos), rutas.size());
  return hechos == rutas.size() ? 0 : 1;
}
