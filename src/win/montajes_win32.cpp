#include "win/montajes.h"

#include <set>

#include "win/interno.h"
#include "win/interno_win32.h"
#include "win/rutas.h"
#include "win/unidades.h"
#include "win/unidades_win32.h"

namespace win {

namespace {

std::string con_barra(std::string s) {
  if (s.empty() || s.back() != '\\') s += '\\';
  return s;
}

const Unidad* unidad_raiz(std::string_view raiz) {
  if ((raiz.size() == 2 || (raiz.size() == 3 && raiz[2] == '\\')) && raiz[1] == ':') return find_drive(raiz[0]);
  return nullptr;
}

CodigoError cabe(const std::string& s, std::size_t largo) {
  return s.size() + 1 > largo ? kErrorFilenameExcedRange : kErrorSuccess;
}

// The root of the volume that holds a host path ("C:\", or a folder mount
// point), with its trailing backslash.
std::optional<std::string> raiz_del_volumen(const std::string& host) {
  wchar_t r[MAX_PATH + 1] = {};
  if (!::GetVolumePathNameW(w32::ancho(host).c_str(), r, MAX_PATH + 1)) return std::nullopt;
  return con_barra(w32::utf8(r));
}

std::optional<std::string> nombre_del_volumen(const std::string& punto) {
  wchar_t n[MAX_PATH + 1] = {};
  if (!::GetVolumeNameForVolumeMountPointW(w32::ancho(punto).c_str(), n, MAX_PATH + 1)) return std::nullopt;
  return w32::utf8(n);
}

bool empieza_sin_caso(std::string_view ruta, std::string_view prefijo) {
  return ruta.size() >= prefijo.size() && interno::equal_ignore_ascii_case(ruta.substr(0, prefijo.size()), prefijo);
}

// The folder mount points on the volume whose root is `raiz` (host form), and
// on the volumes mounted there in turn.
void puntos_de(const std::string& raiz, std::set<std::string>& vistos, std::vector<std::string>& r) {
  if (!vistos.insert(interno::lower_ascii(raiz)).second) return;
  auto nombre = nombre_del_volumen(raiz);
  if (!nombre) return;
  wchar_t rel[MAX_PATH + 1] = {};
  ::HANDLE b = ::FindFirstVolumeMountPointW(w32::ancho(*nombre).c_str(), rel, MAX_PATH + 1);
  if (b == w32::ninguno()) return;
  std::vector<std::string> aqui;
  do {
    aqui.push_back(con_barra(raiz + w32::utf8(rel)));
  } while (::FindNextVolumeMountPointW(b, rel, MAX_PATH + 1));
  ::FindVolumeMountPointClose(b);
  for (const auto& p : aqui) {
    r.push_back(p);
    puntos_de(p, vistos, r);
  }
}

}  // namespace

// Through the drive map: each drive's folder lies on a volume of the system,
// whose folder mount points inside that folder are the drive's.
std::vector<VolumenEnCarpeta> folder_mounted_volumes() {
  std::vector<VolumenEnCarpeta> r;
  std::set<std::string> vistos;
  std::vector<std::string> puntos;
  for (const auto& u : drive_map()) {
    if (u.tipo == "red" || u.subst) continue;
    const auto host = w32::ruta_del_mapa(std::string(1, u.letra) + ":\\");
    if (!host) continue;
    if (auto raiz = raiz_del_volumen(*host)) puntos_de(*raiz, vistos, puntos);
  }
  std::set<std::string> dados;
  for (const auto& p : puntos) {
    auto w = w32::ruta_fuera_del_mapa(p.substr(0, p.size() - 1));
    if (!w || w->size() <= 3 || !dados.insert(interno::lower_ascii(*w)).second) continue;
    auto nombre = nombre_del_volumen(p);
    if (!nombre) continue;
    VolumenEnCarpeta v;
    v.nombre = *nombre;
    v.punto = con_barra(*w);
    v.carpeta = p.substr(0, p.size() - 1);
    wchar_t sistema[MAX_PATH + 1] = {};
    if (::GetVolumeInformationW(w32::ancho(p).c_str(), nullptr, 0, nullptr, nullptr, nullptr, sistema, MAX_PATH + 1))
      v.sistema = w32::utf8(sistema);
    r.push_back(std::move(v));
  }
  return r;
}

DWORD GetDriveTypeW(std::string_view raiz) {
  if (const Unidad* u = unidad_raiz(raiz)) {
    const std::string tipo = u->tipo.value_or("fijo");
    if (tipo == "extraible") return kDriveRemovable;
    if (tipo == "fijo") return kDriveFixed;
    if (tipo == "red") return kDriveRemote;
    if (tipo == "cdrom") return kDriveCdrom;
    if (tipo == "ram") return kDriveRamdisk;
    return kDriveUnknown;
  }
  if (raiz.empty() || raiz.back() != '\\') return kDriveNoRootDir;
  // A folder: the system answers for the volume mounted there, if any (only
  // a mount point is its own volume's root).
  const auto host = host_path(raiz);
  if (!host) return kDriveNoRootDir;
  const std::string h = con_barra(*host);
  auto propia = raiz_del_volumen(h);
  if (!propia || !interno::equal_ignore_ascii_case(*propia, h)) return kDriveNoRootDir;
  return ::GetDriveTypeW(w32::ancho(h).c_str());
}

Resultado<std::string> GetVolumeNameForVolumeMountPointW(std::string_view punto, std::size_t largo) {
  using R = Resultado<std::string>;
  if (punto.empty() || punto.back() != '\\') return R::fallo(kErrorInvalidParameter);
  const auto host = host_path(punto);
  if (!host) return R::fallo(kErrorInvalidParameter);
  const std::string h = con_barra(*host);
  if (const Unidad* u = unidad_raiz(punto)) {
    // A letter standing for a folder that is no volume's root has no volume
    // of its own, as a SUBST drive has none.
    auto raiz = raiz_del_volumen(h);
    if (u->subst || u->tipo == "red" || !raiz || !interno::equal_ignore_ascii_case(*raiz, h))
      return R::fallo(kErrorInvalidParameter);
  }
  wchar_t n[MAX_PATH + 1] = {};
  if (!::GetVolumeNameForVolumeMountPointW(w32::ancho(h).c_str(), n, MAX_PATH + 1))
    return R::fallo(w32::ultimo_error());
  std::string nombre = w32::utf8(n);
  if (auto e = cabe(nombre, largo)) return R::fallo(e);
  return nombre;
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
    const auto host = host_path(p);
    const auto carpeta = w32::ruta_del_mapa(r);
    // The system's mount point, when it lies inside the drive's folder; a
    // volume holding the whole folder is the drive's root.
    if (host && carpeta)
      if (auto raiz = raiz_del_volumen(*host);
          raiz && raiz->size() > con_barra(*carpeta).size() && empieza_sin_caso(*raiz, con_barra(*carpeta)))
        if (auto w = w32::ruta_fuera_del_mapa(raiz->substr(0, raiz->size() - 1))) r = con_barra(*w);
  }
  if (auto e = cabe(r, largo)) return R::fallo(e);
  return r;
}

}  // namespace win
