#pragma once
// The archive screen's commands: what was archived and where it lies now
// (`archivo_lista`), the search of its names (`archivo_buscar`), and putting
// one folder back where it was (`archivo_devolver`), which takes it out of
// the archive entries of the history.
#include <string>
#include <string_view>

#include "comandos/estado.h"
#include "lib/comandos.h"
#include "lib/historial.h"

namespace comandos {

Respuesta archivo_lista(Estado& e);
Respuesta archivo_buscar(Estado& e, const std::string& texto);
Respuesta archivo_devolver(Estado& e, const std::string& id);

// The history's change after a put-back: in every `archivar` entry not yet
// undone, the items of that folder and archive go; an entry left empty is
// undone with 0 bytes.
lib::CambioHistorial drop_archived_item(std::string origen, std::string destino);

}  // namespace comandos
