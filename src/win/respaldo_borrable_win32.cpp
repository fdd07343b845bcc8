// The Win32 side: a backing is an image file (the test double) or one of the
// system's disks ("\\.\PhysicalDriveK", which never qualifies). Whether
// anything else holds it is what an open without sharing and the Restart
// Manager (win/titulares.h) answer.
#include "win/respaldo_borrable.h"

#include "win/interno_win32.h"

#include <cstring>
#include <optional>

#include "win/respaldo_borrable_interno.h"
#include "win/titulares.h"
#include "win/unidades.h"

namespace win {

namespace {

bool es_dispositivo(const std::string& r) { return r.rfind("\\\\.\\", 0) == 0 || r.rfind("\\\\?\\", 0) == 0; }

struct Identidad {
  std::uint32_t serie = 0;
  std::uint64_t indice = 0;
  bool operator==(const Identidad&) const = default;
};

std::optional<Identidad> identidad_de(::HANDLE h) {
  BY_HANDLE_FILE_INFORMATION i{};
  if (!::GetFileInformationByHandle(h, &i)) return std::nullopt;
  return Identidad{i.dwVolumeSerialNumber, (std::uint64_t(i.nFileIndexHigh) << 32) | i.nFileIndexLow};
}

std::optional<Identidad> identidad_de(const std::string& ruta) {
  auto larga = w32::ruta_larga_host(ruta);
  if (!larga) return std::nullopt;
  w32::Handle h(::CreateFileW(larga->c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return std::nullopt;
  return identidad_de(h.get());
}

// A drive of the map stands on this file as its volume.
bool lo_usa_el_mapa(const Identidad& id) {
  for (const auto& u : drive_map())
    if (u.volumen && !es_dispositivo(*u.volumen) && identidad_de(*u.volumen) == id) return true;
  return false;
}

HechosRespaldo de_un_dispositivo(std::uint32_t numero, const std::string& respaldo) {
  HechosRespaldo h;
  h.dispositivo_de_bloque = true;
  h.en_lista_explicita = interno::named_in_explicit_list(numero, respaldo);
  w32::Handle d(::CreateFileW(w32::ancho(respaldo).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  const ::DWORD e = d.valid() ? 0 : ::GetLastError();
  if (!d.valid() && e != ERROR_SHARING_VIOLATION && e != ERROR_ACCESS_DENIED) return h;
  h.existe = true;
  if (e == ERROR_SHARING_VIOLATION) h.abierto_por_otro = h.sin_exclusiva = true;
  return h;
}

}  // namespace

HechosRespaldo backing_facts_of(int fd, std::uint32_t numero, const std::string& respaldo) {
  HechosRespaldo h;
  const ::HANDLE d = w32::de_descriptor(fd);
  auto id = identidad_de(d);
  if (!id) return h;
  h.existe = true;
  h.dispositivo_de_bloque = es_dispositivo(respaldo);
  h.archivo_regular = !h.dispositivo_de_bloque;
  h.en_lista_explicita = interno::named_in_explicit_list(numero, respaldo);
  h.montado = h.archivo_regular && lo_usa_el_mapa(*id);
  return h;
}

HechosRespaldo backing_facts(std::uint32_t numero, const std::string& respaldo) {
  HechosRespaldo h;
  if (respaldo.empty()) return h;
  if (es_dispositivo(respaldo)) return de_un_dispositivo(numero, respaldo);
  auto larga = w32::ruta_larga_host(respaldo);
  if (!larga) return h;
  const ::DWORD a = ::GetFileAttributesW(larga->c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return h;
  h.existe = true;
  if (a & FILE_ATTRIBUTE_REPARSE_POINT) {
    h.enlace = true;
    return h;
  }
  h.archivo_regular = !(a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
  h.en_lista_explicita = interno::named_in_explicit_list(numero, respaldo);
  // Without sharing: refused while any other handle holds the file, in this
  // process or another, with any access to its data.
  w32::Handle solo(::CreateFileW(larga->c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  h.sin_exclusiva = !solo.valid();
  if (auto id = solo.valid() ? identidad_de(solo.get()) : identidad_de(respaldo)) {
    h.montado = lo_usa_el_mapa(*id);
    h.abierto_por_otro = held_by_another_process({}, {{id->serie, id->indice}});
  }
  return h;
}

std::string backing_unique_id_of(int fd) {
  auto id = identidad_de(w32::de_descriptor(fd));
  if (!id) return {};
  return interno::unique_id_of("f:" + std::to_string(id->serie) + ":" + std::to_string(id->indice));
}

std::string backing_unique_id(const std::string& respaldo) {
  if (respaldo.empty()) return {};
  if (es_dispositivo(respaldo)) {
    // A system disk: the device itself, by the serial its descriptor gives
    // when it has one (so a renumbered disk keeps it), else by its name.
    w32::Handle h(::CreateFileW(w32::ancho(respaldo).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
    if (!h.valid()) return {};
    STORAGE_PROPERTY_QUERY q{};
    q.PropertyId = StorageDeviceProperty;
    q.QueryType = PropertyStandardQuery;
    std::string b(1024, '\0');
    ::DWORD n = 0;
    std::string serie;
    if (::DeviceIoControl(h.get(), IOCTL_STORAGE_QUERY_PROPERTY, &q, sizeof q, b.data(), ::DWORD(b.size()), &n,
                          nullptr) &&
        n >= 28) {
      std::uint32_t at = 0;
      std::memcpy(&at, b.data() + 24, 4);
      if (at && at < n) serie.assign(b.c_str() + at, ::strnlen(b.c_str() + at, n - at));
    }
    return interno::unique_id_of(serie.empty() ? "b:" + respaldo : "s:" + serie);
  }
  auto id = identidad_de(respaldo);
  if (!id) return {};
  return interno::unique_id_of("f:" + std::to_string(id->serie) + ":" + std::to_string(id->indice));
}

}  // namespace win
