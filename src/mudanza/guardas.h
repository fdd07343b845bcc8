#pragma once
// The questions every move, archive and put-back asks before it touches
// anything: how a path reads, which folders must not be swept along, whether
// a folder was archived already, which drive a text names, and whether a
// destination holds a partial copy of this very source. None changes anything.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plataforma/disco.h"

namespace mudanza {

inline constexpr std::string_view kMarcador = "Quorvane - copia a medias.txt";
inline constexpr std::string_view kCarpetaArchivo = "Quorvane - Archivo";
// The marker is read this far: its first line is all that counts.
inline constexpr std::size_t kMarcadorMaximo = 64 * 1024;

// Without a leading "\\?\" or "\??\" (texts of more than 3 bytes); invalid
// UTF-8 as U+FFFD.
std::string strip_verbatim_prefix(std::string_view ruta);

// Shell folders, then USERPROFILE, HOME, APPDATA, LOCALAPPDATA, OneDrive,
// OneDriveConsumer, OneDriveCommercial (absolute values only), each made
// canonical when it can be. Duplicates stay.
std::vector<std::string> protected_user_folders();

// Within a cloud sync root or APPDATA, LOCALAPPDATA and the OneDrive
// variables (case ignored, nothing made canonical).
bool is_program_or_cloud_folder(std::string_view ruta);

// A name component equal to "Quorvane - Archivo" (ASCII case ignored).
bool is_inside_archive_folder(std::string_view ruta);

// "d", "D:", "D:\\" all name drive D; "" and ":" name none.
std::optional<plataforma::Disco> find_drive_entry(std::string_view unidad,
                                                  const std::vector<plataforma::Disco>& discos);

// The first line of the marker in `destino` (a carriage return before its
// line feed dropped), read up to kMarcadorMaximo; nothing when the marker is
// missing, a folder or a link, or cannot be read.
std::optional<std::string> partial_copy_first_line(std::string_view destino);

// The marker in `destino` is a plain file whose first line is `origen`
// (without "\\?\", case ignored).
bool is_partial_copy_of(std::string_view destino, std::string_view origen);

// Shared with the engine.
// The path's components, its drive prefix ("C:", "\\server\share") first.
std::vector<std::string> path_components(std::string_view ruta);
// The components of `ruta` after those of `base`, compared Unicode-lower-case;
// nothing when `ruta` does not begin with `base`.
std::optional<std::vector<std::string>> strip_prefix_nocase(std::string_view ruta, std::string_view base);
// A Windows path that names a drive or a share from its root.
bool is_absolute_path(std::string_view ruta);
// `rel` below `base` with one backslash between; `base` itself when `rel` is empty.
std::string join_relative(std::string_view base, std::string_view rel);
// A path as compared: trailing "\" and "/" removed, Unicode lower case.
std::string path_key(std::string_view ruta);

}  // namespace mudanza
