#include "win/montajes.h"

#include <set>

#include "win/interno.h"
#include "win/interno_win32.h"
#include "win/montajes_lado.h"
#include "win/rutas.h"
#include "win/unidades.h"
#include "win/unidades_win32.h"

namespace win {

using montajes_lado::con_barra;

namespace {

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

DWORD montajes_lado::folder_drive_type(std::string_view raiz) {
  // The system answers for the volume mounted there, if any (only a mount
  // point is its own volume's root).
  const auto host = host_path(raiz);
  if (!host) return kDriveNoRootDir;
  const std::string h = con_barra(*host);
  auto propia = raiz_del_volumen(h);
  if (!propia || !interno::equal_ignore_ascii_case(*propia, h)) return kDriveNoRootDir;
  return ::GetDriveTypeW(w32::ancho(h).c_str());
}

// The system's mount point, when it lies inside the drive's folder; a volume
// holding the whole folder is the drive's root.
std::optional<std::string> montajes_lado::mount_point_holding(const std::string& ruta, const std::string& raiz) {
  const auto host = host_path(ruta);
  const auto carpeta = w32::ruta_del_mapa(raiz);
  if (!host || !carpeta) return std::nullopt;
  const std::string c = con_barra(*carpeta);
  auto propia = raiz_del_volumen(*host);
  if (!propia || propia->size() <= c.size() || !empieza_sin_caso(*propia, c)) return std::nullopt;
  auto w = w32::ruta_fuera_del_mapa(propia->substr(0, propia->size() - 1));
  if (!w) return std::nullopt;
  return con_barra(*w);
}

}  // namespace win
