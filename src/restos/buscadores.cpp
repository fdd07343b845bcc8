/*
 * Assembles the finders for a findings run; the leftover step owns the disk-path callback it was
 * given, so it can run after this call returns.
 */
#include "restos/buscadores.h"

#include "restos/explicar.h"
#include "restos/restos.h"

namespace restos {

hallazgos::Buscadores buscadores(VirtualDiskPaths discos_virtuales) {
  hallazgos::Buscadores b;
  b.restos = [discos = std::move(discos_virtuales)](const corrida::FindingsInput& e, hallazgos::Trabajo& t) {
    program_leftovers_step(e, t, discos);
  };
  b.explicador = file_explainer();
  return b;
}

}  // namespace restos
