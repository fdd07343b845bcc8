#include "win/cadenas_indirectas.h"

namespace win::interno {

// No package resources on this system.
HRESULT indirect_string_from_system(std::string_view, char16_t*, std::size_t) { return kEFail; }

}  // namespace win::interno
