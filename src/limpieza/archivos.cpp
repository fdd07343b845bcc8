#include "limpieza/ejecucion.h"

namespace limpieza {

bool kind_nube(Ejecucion&) { return true; }
bool kind_vaciar(Ejecucion&) { return true; }
bool kind_mover(Ejecucion& e) {
  if (!e.destino) return fail_all_without_destination(e);
  return true;
}
bool kind_comprimir(Ejecucion&) { return true; }

}  // namespace limpieza
