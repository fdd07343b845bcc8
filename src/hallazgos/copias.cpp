/*
 * Judges where each copy in a group lies and orders the group so that the first index is the copy
 * to keep. Folder names mark backups, the user's shell folders mark personal places, and the
 * ordering step works on those two flags alone.
 */
#include "hallazgos/copias.h"

#include <algorithm>
#include <numeric>

#include "escaneo/carpetas_usuario.h"
#include "plataforma/rutas_protegidas.h"
#include "plataforma/texto.h"

namespace hallazgos {

bool in_backup_folder(std::string_view ruta) {
  const auto fin = ruta.rfind('\\');
  if (fin == std::string_view::npos) return false;
  const std::string carpetas = plataforma::to_lower_unicode(ruta.substr(0, fin));
  // Walks the folder names one by one; `<=` and the step past each backslash make the loop end
  // after the last one. C:\Backup\a.jpg gives "c:" and then "backup", which matches.
  for (std::size_t i = 0; i <= carpetas.size();) {
    const auto f = std::min(carpetas.find('\\', i), carpetas.size());
    const std::string_view c = std::string_view(carpetas).substr(i, f - i);
    i = f + 1;
    if (c.starts_with("quorvane - ") || c == "filehistory" || c.starts_with("windowsimagebackup") ||
        c.starts_with("copia ") || c.starts_with("copy of ") || c.find("backup") != std::string_view::npos ||
        c.find("respaldo") != std::string_view::npos || c.find("copia de seguridad") != std::string_view::npos)
      return true;
  }
  return false;
}

std::vector<std::string> user_folder_paths() {
  std::vector<std::string> r;
  for (auto& f : escaneo::user_shell_folders()) r.push_back(std::move(f.ruta));
  return r;
}

CopyPlace copy_place(std::string_view ruta, const std::vector<std::string>& personales) {
  return {std::any_of(personales.begin(), personales.end(),
                      [&](const std::string& p) { return plataforma::path_is_within(ruta, p); }),
          in_backup_folder(ruta)};
}

std::vector<std::size_t> kept_then_offered(const std::vector<CopyPlace>& lugares) {
  std::vector<std::size_t> orden(lugares.size());
  std::iota(orden.begin(), orden.end(), std::size_t{0});
  // Keeping only a backup's copy would leave the user's files on the backup alone.
  std::stable_sort(orden.begin(), orden.end(), [&](std::size_t a, std::size_t b) {
    // Personal outranks backup, and ties keep the caller's best-first order. With 0 in a backup, 1
    // personal, 2 neither and 3 both, the order is 1, 3, 2, 0 and the answer is 1, 2.
    if (lugares[a].personal != lugares[b].personal) return lugares[a].personal;
    return !lugares[a].resguardo && lugares[b].resguardo;
  });
  if (orden.empty()) return orden;
  // The front copy is kept even when it is a backup, so a group made only of backups answers one
  // index and offers nothing.
  std::vector<std::size_t> r{orden.front()};
  for (std::size_t k = 1; k < orden.size(); ++k)
    if (!lugares[orden[k]].resguardo) r.push_back(orden[k]);
  return r;
}

}  // namespace hallazgos
