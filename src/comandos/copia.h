#pragma once
// The backup copy's commands: the personal folders measured
// (`carpetas_usuario`) and the chosen folders copied to another drive
// (`copia_seguridad`), under the exclusive-operation guard.
#include <string>
#include <vector>

#include "comandos/estado.h"
#include "lib/comandos.h"

namespace comandos {

Respuesta carpetas_usuario();
Respuesta copia_seguridad(Estado& e, const std::vector<std::string>& carpetas, const std::string& destino);
// The dated folders of earlier backups on every local drive, each with its
// drive's letter, the unfinished ones marked (`copias_seguridad`).
Respuesta copias_seguridad();

}  // namespace comandos
