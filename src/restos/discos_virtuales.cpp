/*
 * Searches a folder tree for virtual-disk files by extension alone, without opening them. Folders
 * still to visit wait in a list, and one that cannot be listed is skipped while the rest go on. An
 * empty start folder gives an empty result.
 */
#include "restos/discos_virtuales.h"

#include "plataforma/rutas_protegidas.h"
#include "win/archivos.h"

namespace restos {
namespace {

// dwReserved0 holds the reparse tag only when the attribute is set, so that is tested first; bit
// 0x20000000 marks tags that stand for another place.
bool es_enlace(const win::WIN32_FIND_DATAW& d) {
  return (d.dwFileAttributes & win::kFileAttributeReparsePoint) != 0 && (d.dwReserved0 & 0x20000000u) != 0;
}

// A stack, not recursion: a deep tree must not exhaust the thread's stack.
void buscar(const std::string& raiz, std::vector<DiscoVirtual>& r) {
  std::vector<std::string> pendientes{raiz};
  while (!pendientes.empty()) {
    const std::string carpeta = std::move(pendientes.back());
    pendientes.pop_back();
    auto h = win::FindFirstFileExW(carpeta);
    if (!h) continue;
    win::WIN32_FIND_DATAW d;
    while (h->FindNextFileW(d)) {
      const std::string ruta = carpeta + "\\" + d.cFileName;
      if (d.dwFileAttributes & win::kFileAttributeDirectory) {
        // Entering a link could loop or leave the tree.
        if (!es_enlace(d)) pendientes.push_back(ruta);
        continue;
      }
      const auto punto = d.cFileName.rfind('.');
      if (punto == std::string::npos) continue;
      const std::string ext = plataforma::to_lower_unicode(d.cFileName.substr(punto + 1));
      if (ext == "vhd" || ext == "vhdx") r.push_back({ruta, d.cFileName, ext, d.nFileSize, {}});
    }
  }
}

}  // namespace

std::vector<DiscoVirtual> find_wsl_disks(std::string_view debajo_de) {
  std::vector<DiscoVirtual> r;
  std::string raiz(debajo_de);
  while (!raiz.empty() && raiz.back() == '\\') raiz.pop_back();
  if (!raiz.empty()) buscar(raiz, r);
  return r;
}

}  // namespace restos
