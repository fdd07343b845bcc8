#pragma once
// Small file steps shared by the writers of the data files.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "win/archivos.h"
#include "win/resultado.h"

namespace lib {

// Now, in Unix seconds (through the layer's injectable clock), floored at 0.
std::uint64_t unix_seconds_now();

// "C:\a\b.json" -> "C:\a"; "C:\b.json" -> "C:\"; nothing without a separator.
std::optional<std::string> parent_folder(std::string_view ruta);

// Moves a damaged data file out of the way in its folder: the extension
// "json" becomes "bak-<secs>" (or ".bak-<secs>" is appended), with "-2",
// "-3", ... when that name is taken, so an earlier copy is never replaced.
// Answers the new path, or nothing when the file could not be moved.
std::optional<std::string> keep_aside(std::string_view ruta);

// A data file of the program: its folder is made (the owner's alone) when
// missing, then the file is written through plataforma::write_file_atomically.
win::CodigoError write_data_file(std::string_view ruta, std::string_view datos);
// The same with the contents written piece by piece into the open file.
win::CodigoError write_data_file_with(std::string_view ruta,
                                      const std::function<win::CodigoError(win::Archivo&)>& escribir);

// The data folder or one of its sub-folders, made when missing and closed to
// other users when it was not.
win::CodigoError create_data_folder(std::string_view carpeta);

// At start: removes the temporary files that processes no longer running
// left in the data folder and in the sub-folders the program writes
// ("ultimo", "fotos", "diario"); answers how many went.
std::size_t remove_stale_data_temporaries(std::string_view carpeta_datos);

}  // namespace lib
