// historial_fusion generar <carpeta>: writes the large benchmark journal.
// historial_fusion fusionar <carpeta>: one journal update on it (lock, load,
// merge, save), as the scheduled run records an action.
#include <atomic>
#include <cstdio>
#include <string_view>

#include "../generar_historial.h"
#include "lib/carpeta_datos.h"
#include "lib/historial.h"
#include "win/rutas.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "uso: historial_fusion generar|fusionar <carpeta>\n");
    return 2;
  }
  std::string_view orden = argv[1];
  auto carpeta = win::windows_path(argv[2]);
  if (!carpeta) {
    std::fprintf(stderr, "carpeta fuera de las unidades: %s\n", argv[2]);
    return 2;
  }
  if (orden == "generar") {
    return lib::save_action_history(lib::join_path(*carpeta, lib::ARCHIVO_HISTORIAL), banco::large_journal()) == 0 ? 0
                                                                                                                   : 1;
  }
  if (orden == "fusionar") {
    std::vector<lib::Accion> memoria;
    std::atomic<std::uint64_t> siguiente{1};
    lib::Accion a;
    a.id = siguiente.load();
    a.fecha = 1900000000;
    a.titulo = "Aplicar una sugerencia";
    a.tipo = "papelera";
    auto guardada = lib::update_action_journal_in(*carpeta, memoria, siguiente, a);
    return memoria.size() > 1 && guardada.id > 0 ? 0 : 1;
  }
  return 2;
}
