// analisis_fusion <data folder> [--generar]: with --generar writes an
// analisis.json of 500 records; otherwise one save (read, merge, number,
// rewrite) as an analysis does. For bench/compare/analisis_python.sh.
#include <cstdio>
#include <string>

#include "corrida/historia.h"
#include "lib/carpeta_datos.h"
#include "win/rutas.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const auto carpeta = win::windows_path(argv[1]).value_or(argv[1]);
  lib::Protegido<std::vector<corrida::Registro>> lista;
  std::vector<escaneo::FolderTreeNode> arbol;
  auto p = escaneo::new_progress_record(0, 0, 0);
  if (argc > 2 && std::string(argv[2]) == "--generar") {
    for (std::uint64_t i = 1; i <= 500; ++i) {
      std::vector<corrida::Hallazgo> h(12);
      for (auto& x : h)
        x = corrida::Hallazgo{"", "regla", "Título de la categoría", "", "", "", "seguro", "papelera", "", {}, 1, 1000,
                              {}, {}};
      std::vector<plataforma::Disco> d(2);
      d[0].letra = "C:";
      d[1].letra = "D:";
      corrida::save_analysis_history(
          carpeta, lista, corrida::HistoryInputs{1'700'000'000 + i, win::monotono(), arbol, {}, 0, *p, 0, h, d});
    }
    return 0;
  }
  corrida::save_analysis_history(carpeta, lista,
                                 corrida::HistoryInputs{2'000'000'000, win::monotono(), arbol, {}, 0, *p, 0, {}, {}});
  return 0;
}
