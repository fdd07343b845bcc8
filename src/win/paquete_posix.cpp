#include "win/paquete.h"

#include "win/entorno.h"

namespace win {

std::optional<std::string> GetCurrentPackageFamilyName() {
  auto v = host_variable("QUORVANE_PAQUETE");
  if (!v || v->empty()) return std::nullopt;
  return v;
}

}  // namespace win
