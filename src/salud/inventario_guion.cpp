/*
 * Defines kInventoryScript as a view of the script text in win::guiones.
 */
#include "salud/inventario.h"
#include "win/guiones.h"

namespace salud {

const std::string_view kInventoryScript = win::guiones::kInventarioDiscos;

}  // namespace salud
