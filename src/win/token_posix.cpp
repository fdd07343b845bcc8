#include "win/token.h"

#include "win/entorno.h"

namespace win {

std::optional<bool> token_is_elevated() {
  auto v = host_variable("QUORVANE_ELEVADO");
  if (!v || v->empty() || *v == "0") return false;
  if (*v == "1") return true;
  return std::nullopt;
}

}  // namespace win
