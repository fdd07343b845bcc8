#include "win/montajes.h"

#include "win/interno.h"
#include "win/montajes_lado.h"
#include "win/unidades.h"

namespace win {

using montajes_lado::con_barra;

DWORD GetDriveTypeW(std::string_view raiz) {
  if ((raiz.size() == 2 || (raiz.size() == 3 && raiz[2] == '\\')) && raiz[1] == ':')
    if (const Unidad* u = find_drive(raiz[0])) {
      const std::string tipo = u->tipo.value_or("fijo");
      if (tipo == "extraible") return kDriveRemovable;
      if (tipo == "fijo") return kDriveFixed;
      if (tipo == "red") return kDriveRemote;
      if (tipo == "cdrom") return kDriveCdrom;
      if (tipo == "ram") return kDriveRamdisk;
      return kDriveUnknown;
    }
  if (raiz.empty() || raiz.back() != '\\') return kDriveNoRootDir;
  return montajes_lado::folder_drive_type(raiz);
}

Resultado<std::string> GetVolumePathNameW(std::string_view ruta, std::size_t largo) {
  using R = Resultado<std::string>;
  std::string p(ruta);
  for (auto& c : p)
    if (c == '/') c = '\\';
  if (p.rfind("\\\\?\\UNC\\", 0) == 0) p = "\\\\" + p.substr(8);
  else if (p.rfind("\\\\?\\", 0) == 0) p = p.substr(4);
  std::string r;
  if (p.rfind("\\\\", 0) == 0) {
    const auto a = p.find('\\', 2);
    if (a == std::string::npos || a == 2) return R::fallo(kErrorInvalidName);
    const auto b = p.find('\\', a + 1);
    r = con_barra(p.substr(0, b));
  } else {
    if (p.size() < 2 || p[1] != ':' || !find_drive(p[0])) return R::fallo(kErrorInvalidName);
    r = std::string(1, interno::upper_ascii(p[0])) + ":\\";
    if (auto m = montajes_lado::mount_point_holding(p, r)) r = *m;
  }
  if (r.size() + 1 > largo) return R::fallo(kErrorFilenameExcedRange);
  return r;
}

}  // namespace win
