#pragma once
// Which copy of a picture or song stays: the rule the look-alike findings
// share. One in the user's own folders stays before any other, one outside
// backups before a backup's; a copy in a backup or in a folder the program
// made is never offered, so the user's last copy outside them stays.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace hallazgos {

// A folder of the path (not its file name) is a backup or one the program
// made: "Quorvane - …", File History, a system image, a "Backup", "Respaldo",
// "Copia de seguridad", or a folder named "Copia …" / "Copy of …".
bool in_backup_folder(std::string_view ruta);

struct CopyPlace {
  bool personal = false;   // in one of the user's own folders (Pictures, Music, Videos…)
  bool resguardo = false;  // in a backup or a folder the program made
};

// The user's own folders, for `copy_place`.
std::vector<std::string> user_folder_paths();
CopyPlace copy_place(std::string_view ruta, const std::vector<std::string>& personales);

// `lugares`: one group's copies, best first by the finding's own measure.
// Answers their indices, the kept one first, then the ones that may be
// offered; backup copies are left out after the first.
std::vector<std::size_t> kept_then_offered(const std::vector<CopyPlace>& lugares);

}  // namespace hallazgos
