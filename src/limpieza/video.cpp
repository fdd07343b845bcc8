#include "limpieza/ejecucion.h"

namespace limpieza {

bool kind_comprimir_video(Ejecucion&) { return true; }

}  // namespace limpieza
