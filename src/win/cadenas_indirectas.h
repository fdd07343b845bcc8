#pragma once
// SHLoadIndirectString: a Store package's "@{<full name>?ms-resource://...}"
// reference to the text it stands for. Nothing here holds the packages'
// resource files, so the answers come from a recorded table: the JSON object
// in the host file QUORVANE_CADENAS_INDIRECTAS, reference -> text. A
// reference that is not in it (or no table, or a malformed one) is E_FAIL.
#include <cstddef>
#include <string_view>

#include "win/papelera.h"

namespace win {

inline constexpr HRESULT kEFail = static_cast<HRESULT>(0x80004005u);

// Writes the text as UTF-16 into `salida` (cut to tam - 1 units, NUL after
// it); E_INVALIDARG for a null or empty buffer.
HRESULT SHLoadIndirectString(std::string_view fuente, char16_t* salida, std::size_t tam);

}  // namespace win
