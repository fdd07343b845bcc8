/*
 * Keeps the sampler's thread failure switched off in the program itself.
 */
#include "salud/costuras.h"

namespace salud::costuras {

bool sampler_thread_fails() { return false; }

}  // namespace salud::costuras
