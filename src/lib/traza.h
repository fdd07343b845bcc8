#pragma once
// One-line traces to the error output when QUORVANE_TRAZA is set, each
// "[quorvane] " and its component's word ("[quorvane] ajustes: ...").
#include <string_view>

namespace lib {

bool tracing_enabled();
void trace(std::string_view componente, std::string_view mensaje);

}  // namespace lib
