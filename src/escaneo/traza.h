#pragma once
#include <string_view>

namespace escaneo {
// "[quorvane] <texto>" on the error output while QUORVANE_TRAZA exists.
void trazar(std::string_view texto);
}  // namespace escaneo
