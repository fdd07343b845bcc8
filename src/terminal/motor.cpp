/*
 * Fills the run options with one findings callback that bundles finders from several folders: it
 * starts from the set restos builds and adds the installer, driver, model and media steps to it.
 */
#include "terminal/motor.h"

#include "drivers/drivers.h"
#include "hallazgos/motor.h"
#include "instalador/instalador.h"
#include "medios/pasos.h"
#include "modelos_ia/modelos.h"
#include "restos/buscadores.h"
#include "virtuales/lista.h"

namespace terminal {

void plug_findings_engine(corrida::RunOptions& opciones) {
  hallazgos::Buscadores b = restos::buscadores(virtuales::wsl_disk_paths);
  b.instalador = instalador::installer_orphans_step;
  b.drivers = drivers::old_drivers_step;
  b.modelos_ia = modelos_ia::ai_models_step;
  b.videos = [](const corrida::FindingsInput& x, hallazgos::Trabajo& t) { medios::videos_to_shrink_step(x, t); };
  b.medios = [](const corrida::FindingsInput& x, hallazgos::Trabajo& t) { medios::media_versions_step(x, t); };
  // Copied out first, because the next line moves b into the callback.
  opciones.explicador = b.explicador;
  opciones.hallazgos = [b = std::move(b)](const corrida::FindingsInput& e) { return hallazgos::build_findings(e, b); };
}

}  // namespace terminal
