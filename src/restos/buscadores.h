#pragma once
// The findings run with the finders of this folder plugged in.
#include "hallazgos/motor.h"
#include "restos/restos.h"

namespace restos {

// The leftover step and the file explainer; the other members empty.
hallazgos::Buscadores buscadores(VirtualDiskPaths discos_virtuales);

}  // namespace restos
