#include <algorithm>

#include "acciones/comprobaciones.h"
#include "archivo/archivar.h"
#include "lib/carpeta_datos.h"
#include "limpieza/ejecucion.h"
#include "plataforma/rutas_protegidas.h"

namespace limpieza {

// Each chosen folder in turn; the engine's progress is folded into the run's:
// the items before this one, and this one's bytes up to what it was seen to hold.
bool kind_archivar(Ejecucion& e) {
  if (!e.destino) return fail_all_without_destination(e);
  const std::string datos = e.carpeta_datos.empty() ? lib::data_dir() : std::string(e.carpeta_datos);
  std::uint64_t posicion = 0;
  for (const auto* item : e.elegidos) {
    if (e.stopped()) break;
    const std::uint64_t aqui = posicion++;
    e.report(aqui, item->ruta);
    if (plataforma::is_protected_system_path(item->ruta) ||
        !acciones::item_still_as_scanned(*item, e.hallazgo.analizadas)) {
      e.fail(item->ruta);
      continue;
    }
    const std::uint64_t antes = e.bytes.load(std::memory_order_relaxed);
    const std::uint64_t tope = std::max(item->bytes, item->local);
    const mudanza::ProgressSink avance = [&](lib::ActionProgress a) {
      if (!e.sink) return;
      ActionProgress p;
      p.actual = std::move(a.actual);
      p.hechos = aqui;
      p.total = e.total;
      p.bytes = antes + std::min(a.bytes, tope);
      p.bytes_total = e.bytes_total;
      e.sink(std::move(p));
    };
    auto r = archivo::archive_folder(item->ruta, *e.destino, e.definitivo, datos, e.parar, avance);
    if (auto* hecho = std::get_if<archivo::Archivado>(&r)) {
      e.done(std::move(hecho->item));
      if (hecho->aviso) e.warn(std::move(*hecho->aviso));
      continue;
    }
    if (e.stopped()) break;
    e.fail(item->ruta, std::get<std::string>(r));
  }
  return true;
}

}  // namespace limpieza
