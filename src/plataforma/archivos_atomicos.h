#pragma once
// Durable writes of the program's data files: a reader never sees a file half
// written, and a failure leaves the old file as it was.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "win/archivos.h"
#include "win/resultado.h"

namespace plataforma {

// Writes "<carpeta>\<nombre>.<pid>-<n>.tmp" (n from one counter of the
// process, so two threads or two processes never share a temporary), flushes
// it to the disk and renames it over "<carpeta>\<nombre>" while still open.
// Any failure is the system's code; the target is then untouched and the
// temporary file is removed, so a full disk is not kept full by our leftovers.
// The file is the owner's alone unless `seguridad` says otherwise (a file the
// user asked for in a folder of their own).
win::CodigoError write_file_atomically(std::string_view carpeta, std::string_view nombre, std::string_view contenido,
                                       win::Seguridad seguridad = win::Seguridad::solo_propietario);

// Whether the temporary is flushed to the disk before the rename. Only a
// cache, whose loss or damage after a crash just means work done again, skips it.
enum class Vaciado { al_disco, solo_cache };

// The same with the contents written piece by piece by `escribir` into the
// open temporary file (a large file never held whole in memory). A file whose
// format names its temporary (`nombre_temporal`, in the same folder) is
// written under that name; the caller then keeps two writers of it apart.
win::CodigoError write_file_atomically_with(std::string_view carpeta, std::string_view nombre,
                                            const std::function<win::CodigoError(win::Archivo&)>& escribir,
                                            win::Seguridad seguridad = win::Seguridad::solo_propietario,
                                            std::string_view nombre_temporal = {}, Vaciado vaciado = Vaciado::al_disco);

// An output the user named by its full path ("--salud", "--prueba", the
// terminal's "--json", a saved report), judged by what it leads to, symbolic
// links followed: a character device, a pipe or a socket is opened and
// written into as it is, never replaced; a file, a missing name or a link's
// missing target is written as write_file_atomically writes it, where it is
// (a link stays a link). A block device is refused; a fifo nobody reads fails
// with ERROR_PIPE_NOT_CONNECTED.
win::CodigoError write_named_output(std::string_view ruta, std::string_view contenido,
                                    win::Seguridad seguridad = win::Seguridad::heredada);

// The process id in the name of one of our temporary files
// ("<name>.<pid>-<n>.tmp", or "<name>.<pid>.tmp" of earlier versions).
std::optional<std::uint32_t> temporary_file_owner(std::string_view nombre);

// Removes from `carpeta` (not below it) the temporary files of processes that
// no longer run; answers how many went.
std::size_t remove_stale_temporaries(std::string_view carpeta);

// Pushes a written file to the disk; a read-only file is made writable for the
// flush and read-only again afterwards.
win::CodigoError flush_file_to_disk(std::string_view ruta);

}  // namespace plataforma
