#pragma once
// The findings run with the finders of this folder plugged in.
#include "hallazgos/motor.h"

namespace restos {

// The leftover step and the file explainer; the other members empty.
hallazgos::Buscadores buscadores();

}  // namespace restos
