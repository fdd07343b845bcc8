#pragma once
// SHLoadIndirectString: a Store package's "@{<full name>?ms-resource://...}"
// reference to the text it stands for. When the host file
// QUORVANE_CADENAS_INDIRECTAS names a recorded table (a JSON object,
// reference -> text), the answers come from it alone: a reference that is not
// in it (or a malformed table) is E_FAIL. Without one, Windows answers from
// the packages' own resources; on Linux nothing holds them, so E_FAIL.
#include <cstddef>
#include <string_view>

#include "win/papelera.h"

namespace win {

inline constexpr HRESULT kEFail = static_cast<HRESULT>(0x80004005u);

// Writes the text as UTF-16 into `salida` (cut to tam - 1 units, NUL after
// it); E_INVALIDARG for a null or empty buffer.
HRESULT SHLoadIndirectString(std::string_view fuente, char16_t* salida, std::size_t tam);

namespace interno {
// Layer only: the system's own answer, with no recorded table
// (cadenas_indirectas_posix.cpp, cadenas_indirectas_win32.cpp).
HRESULT indirect_string_from_system(std::string_view fuente, char16_t* salida, std::size_t tam);
}  // namespace interno

}  // namespace win
