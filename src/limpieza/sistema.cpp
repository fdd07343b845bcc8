#include "limpieza/ejecucion.h"

namespace limpieza {

bool kind_sistema(Ejecucion&) { return true; }
bool kind_drivers(Ejecucion&) { return true; }
bool kind_instalador(Ejecucion&) { return true; }

}  // namespace limpieza
