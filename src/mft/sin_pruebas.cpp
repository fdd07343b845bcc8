#include "mft/costuras.h"

namespace mft::costuras {

Escritura next_write() { return Escritura::entera; }
bool save_dead() { return false; }

}  // namespace mft::costuras
