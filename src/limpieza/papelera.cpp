#include "limpieza/ejecucion.h"

namespace limpieza {

bool kind_papelera(Ejecucion&) { return true; }

}  // namespace limpieza
