#pragma once
// CreateFileW for reading with share mode 0: the open succeeds only when no
// other opener holds the file. Windows refuses it while any other handle is
// open. Linux has no share modes; there a holder shows up as an open file
// description lock (qemu takes those on its images, and tests hold a file the
// same way), probed without taking one.
#include <string_view>

#include "win/resultado.h"

namespace win {

// Opens and closes at once. ERROR_SHARING_VIOLATION while another holds the
// file (on Linux: a lock on any byte of it); the open's own error otherwise.
CodigoError open_unshared_for_read(std::string_view ruta);

}  // namespace win
