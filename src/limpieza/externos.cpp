#include "limpieza/ejecucion.h"

namespace limpieza {

bool kind_ollama(Ejecucion&) { return true; }
bool kind_comando_linux(Ejecucion&) { return true; }
bool kind_comando_contenedor(Ejecucion&) { return true; }

}  // namespace limpieza
