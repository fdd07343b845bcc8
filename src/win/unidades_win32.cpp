#include "win/unidades.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include <cstdio>

#include "win/entorno.h"
#include "win/interno.h"
#include "win/interno_win32.h"
#include "win/unidades_archivo.h"
#include "win/unidades_win32.h"

namespace win {

namespace {

std::optional<std::string> tipo_de(UINT t) {
  switch (t) {
    case DRIVE_FIXED:
      return "fijo";
    case DRIVE_REMOVABLE:
      return "extraible";
    case DRIVE_REMOTE:
      return "red";
    case DRIVE_CDROM:
      return "cdrom";
    case DRIVE_RAMDISK:
      return "ram";
    default:
      return std::nullopt;
  }
}

// The root's identity: an action on the drive reaches only the folder seen now.
void identidad_de_la_carpeta(Unidad& u) {
  auto larga = w32::ruta_larga_host(u.carpeta);
  if (!larga) return;
  if (larga->back() != L'\\') *larga += L'\\';
  w32::Handle h(::CreateFileW(larga->c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (h.valid() && ::GetFileInformationByHandle(h.get(), &info)) {
    u.carpeta_dispositivo = info.dwVolumeSerialNumber;
    u.carpeta_nodo = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    u.carpeta_enlace = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  }
}

// The drive as the system reports it; what it cannot tell stays empty.
Unidad leer_unidad(char letra) {
  Unidad u;
  u.letra = letra;
  u.carpeta = std::string(1, letra) + ":\\";
  const std::wstring raiz = w32::ancho(u.carpeta);
  u.tipo = tipo_de(::GetDriveTypeW(raiz.c_str()));
  u.volumen = std::string("\\\\.\\") + letra + ":";
  wchar_t etiqueta[MAX_PATH + 1] = {}, sistema[MAX_PATH + 1] = {};
  ::DWORD serie = 0, largo = 0, banderas = 0;
  if (::GetVolumeInformationW(raiz.c_str(), etiqueta, MAX_PATH + 1, &serie, &largo, &banderas, sistema, MAX_PATH + 1)) {
    u.etiqueta = w32::utf8(etiqueta);
    u.serie = serie;
    u.sistema = w32::utf8(sistema);
  }
  // A subst drive's target is "\??\C:\folder"; a real volume's a device name.
  const std::wstring dispositivo = w32::ancho(std::string(1, letra) + ":");
  wchar_t destino[1024] = {};
  if (::QueryDosDeviceW(dispositivo.c_str(), destino, 1024) && std::wstring_view(destino).rfind(L"\\??\\", 0) == 0)
    u.subst = true;
  identidad_de_la_carpeta(u);
  return u;
}

// A map member's folder: "X:\..." made canonical, no trailing backslash but a root's.
std::optional<std::string> carpeta_de_windows(const std::string& c) {
  if (c.size() < 3 || c[1] != ':' || (c[2] != '\\' && c[2] != '/')) return std::nullopt;
  auto larga = w32::ruta_larga_host(c);
  if (!larga) return std::nullopt;
  std::string r = w32::utf8(std::wstring_view(*larga).substr(4));
  if (r.size() == 2) r += '\\';
  return r;
}

// What a map member leaves out, from the volume that holds its folder, as the
// Linux side reads it from the mount: the label and the device only when the
// folder is the volume's root.
void completar(Unidad& u) {
  const bool serie_dada = u.serie.has_value();
  const std::wstring carpeta = w32::ancho(u.carpeta);
  wchar_t raiz[MAX_PATH + 1] = {};
  const bool hay_raiz = ::GetVolumePathNameW(carpeta.c_str(), raiz, MAX_PATH + 1);
  const bool es_raiz = hay_raiz && interno::equal_ignore_ascii_case(w32::utf8(raiz), u.carpeta);
  if (hay_raiz) {
    wchar_t etiqueta[MAX_PATH + 1] = {}, sistema[MAX_PATH + 1] = {};
    ::DWORD serie = 0, largo = 0, banderas = 0;
    if (::GetVolumeInformationW(raiz, etiqueta, MAX_PATH + 1, &serie, &largo, &banderas, sistema, MAX_PATH + 1)) {
      if (!u.sistema) u.sistema = w32::utf8(sistema);
      if (!u.serie) u.serie = serie;
      if (es_raiz && !u.etiqueta) u.etiqueta = w32::utf8(etiqueta);
    }
    if (es_raiz && !u.tipo) u.tipo = tipo_de(::GetDriveTypeW(raiz));
    if (es_raiz && !u.volumen) u.volumen = std::string("\\\\.\\") + u.carpeta.substr(0, 2);
  }
  if (!u.tipo) u.tipo = "fijo";
  identidad_de_la_carpeta(u);
  // The serial the items inside report: on Windows the volume's, as above;
  // under Wine a folder reached through a link reports its own file system's.
  if (!serie_dada && u.carpeta_nodo != 0) u.serie = static_cast<std::uint32_t>(u.carpeta_dispositivo);
}

struct Mapa {
  std::vector<Unidad> unidades;
  std::string error;
  // The drives come from QUORVANE_UNIDADES, not from the system.
  bool del_archivo = false;
};

std::unique_ptr<Mapa> cargar() {
  auto r = std::make_unique<Mapa>();
  if (auto archivo = host_variable("QUORVANE_UNIDADES"); archivo && !archivo->empty()) {
    if (auto m = interno::drive_map_file(*archivo, carpeta_de_windows, r->error)) {
      r->unidades = std::move(*m);
      std::sort(r->unidades.begin(), r->unidades.end(),
                [](const Unidad& a, const Unidad& b) { return a.letra < b.letra; });
      for (auto& u : r->unidades) completar(u);
      r->del_archivo = true;
      return r;
    }
    r->error = "QUORVANE_UNIDADES (" + *archivo + "): " + r->error;
    std::fprintf(stderr, "quorvane: %s; using the default drive map\n", r->error.c_str());
  }
  const ::DWORD bits = ::GetLogicalDrives();
  for (int i = 0; i < 26; ++i)
    if (bits & (1u << i)) r->unidades.push_back(leer_unidad(static_cast<char>('A' + i)));
  return r;
}

interno::CargasDelMapa<Mapa>& cargas() {
  static interno::CargasDelMapa<Mapa> c;
  return c;
}

const Mapa& mapa() { return cargas().actual(cargar); }

// "C:\x\y" lies in `carpeta` ("C:\x" or "C:\"), case aside: the rest after it
// ("y", "" for the folder itself).
std::optional<std::string_view> resto_en(std::string_view ruta, std::string_view carpeta) {
  if (ruta.size() < carpeta.size() || !interno::equal_ignore_ascii_case(ruta.substr(0, carpeta.size()), carpeta))
    return std::nullopt;
  std::string_view resto = ruta.substr(carpeta.size());
  if (carpeta.back() == '\\') return resto;
  if (resto.empty()) return resto;
  if (resto[0] != '\\') return std::nullopt;
  return resto.substr(1);
}

std::string unir(const std::string& carpeta, std::string_view resto) {
  if (resto.empty()) return carpeta;
  return carpeta.back() == '\\' ? carpeta + std::string(resto) : carpeta + "\\" + std::string(resto);
}

// A member whose folder is not its own letter's root: the letter stands for another place.
bool desplazada(const Unidad& u) { return !(u.carpeta.size() == 3 && interno::upper_ascii(u.carpeta[0]) == u.letra); }

}  // namespace

const std::vector<Unidad>& drive_map() { return mapa().unidades; }

namespace w32 {

bool mapa_de_archivo() { return mapa().del_archivo; }

std::optional<std::string> ruta_del_mapa(std::string ruta) {
  const Mapa& m = mapa();
  if (!m.del_archivo || ruta.size() < 2) return ruta;
  // Already inside a folder that stands for a drive: the host's own path.
  for (const auto& u : m.unidades)
    if (desplazada(u) && resto_en(ruta, u.carpeta)) return ruta;
  const Unidad* u = find_drive(ruta[0]);
  if (!u) return std::nullopt;
  std::string_view resto = std::string_view(ruta).substr(2);
  if (!resto.empty() && resto[0] == '\\') resto.remove_prefix(1);
  return unir(u->carpeta, resto);
}

std::optional<std::string> ruta_fuera_del_mapa(std::string ruta) {
  const Mapa& m = mapa();
  if (!m.del_archivo) return ruta;
  const Unidad* mejor = nullptr;
  std::string_view resto;
  for (const auto& u : m.unidades)
    if (auto r = resto_en(ruta, u.carpeta); r && (!mejor || u.carpeta.size() > mejor->carpeta.size())) {
      mejor = &u;
      resto = *r;
    }
  if (!mejor) return std::nullopt;
  return unir(std::string(1, mejor->letra) + ":\\", resto);
}

}  // namespace w32

void reload_drive_map() { cargas().recargar(cargar); }

std::string drive_map_error() { return mapa().error; }

std::uint32_t GetLogicalDrives() {
  if (!mapa().del_archivo) return static_cast<std::uint32_t>(::GetLogicalDrives());
  std::uint32_t bits = 0;
  for (const auto& u : drive_map())
    if (u.letra >= 'A' && u.letra <= 'Z') bits |= 1u << (u.letra - 'A');
  return bits;
}

namespace interno {
unsigned long drive_device(char letra) {
  const Unidad* u = find_drive(letra);
  return u ? static_cast<unsigned long>(u->carpeta_dispositivo) : 0;
}
}  // namespace interno

}  // namespace win
