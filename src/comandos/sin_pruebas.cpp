/*
 * Gives the seam a constant answer: gathering threads do not fail.
 */
#include "comandos/costuras.h"

namespace comandos::costuras {

bool gathering_threads_fail() { return false; }

}  // namespace comandos::costuras
