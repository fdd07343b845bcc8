#pragma once
// Durable writes of the program's data files: a reader never sees a file half
// written, and a failure leaves the old file as it was.
#include <string_view>

#include "win/resultado.h"

namespace plataforma {

// Writes "<carpeta>\<nombre>.<pid>.tmp", flushes it to the disk and renames it
// over "<carpeta>\<nombre>" while still open. Any failure is the system's code;
// the target is then untouched (a temporary file already made stays).
win::CodigoError write_file_atomically(std::string_view carpeta, std::string_view nombre, std::string_view contenido);

// Pushes a written file to the disk; a read-only file is made writable for the
// flush and read-only again afterwards.
win::CodigoError flush_file_to_disk(std::string_view ruta);

}  // namespace plataforma
