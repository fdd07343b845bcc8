#pragma once
// The new-disk move: what can be passed off one physical disk
// (`mudanza_opciones`), passing the chosen folders into "Quorvane - mudanza"
// on the new drive with junctions and notes left behind (`mudanza_pasar`),
// and the pause of a run (`pausar_mover`).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "comandos/estado.h"
#include "lib/comandos.h"

namespace comandos {

Respuesta mudanza_opciones(Estado& e, std::uint32_t numero);
Respuesta mudanza_pasar(Estado& e, const std::vector<std::string>& carpetas, const std::string& destino,
                        const std::string& modo);

// What a start makes of one folder of a move whose process died.
enum class MovidaSinTerminar {
  intacta,      // its marker (or nothing) at the new place: every original where it was
  hecha,        // its originals gone, or its delete phase finished now, with its access left
  interrumpida  // originals left that its copy cannot be proven to hold
};
// The marker goes before the first original does; a new place without one
// that holds every original still at `ruta` is that move's copy, and its
// delete phase is finished here.
MovidaSinTerminar settle_moved_folder(const std::string& ruta, const std::string& destino);

// The pause flag, then the stop flag: the engine reads the pause only once it saw the stop.
// `carpeta`, the folder's place in the run as the page showed it: a pause
// that reaches a later folder, just begun, leaves that one pending.
void pausar_mover(Estado& e, std::optional<std::uint32_t> carpeta = std::nullopt);

}  // namespace comandos
