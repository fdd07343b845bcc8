#include "restos/buscadores.h"

#include "restos/explicar.h"
#include "restos/restos.h"

namespace restos {

hallazgos::Buscadores buscadores() {
  hallazgos::Buscadores b;
  b.restos = program_leftovers_step;
  b.explicador = file_explainer();
  return b;
}

}  // namespace restos
