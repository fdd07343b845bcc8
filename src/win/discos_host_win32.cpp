#include "win/discos_host.h"

#include "win/discos_fisicos.h"
#include "win/interno_win32.h"
#include "win/unidades.h"

namespace win {
namespace {

// IOCTL_STORAGE_QUERY_PROPERTY's seek-penalty page of a volume ("\\.\C:").
std::optional<bool> penalizacion_de(const std::string& volumen) {
  w32::Handle h(::CreateFileW(w32::ancho(volumen).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr));
  if (!h.valid()) return std::nullopt;
  STORAGE_PROPERTY_QUERY q{};
  q.PropertyId = StorageDeviceSeekPenaltyProperty;
  q.QueryType = PropertyStandardQuery;
  DEVICE_SEEK_PENALTY_DESCRIPTOR d{};
  ::DWORD n = 0;
  if (!::DeviceIoControl(h.get(), IOCTL_STORAGE_QUERY_PROPERTY, &q, sizeof q, &d, sizeof d, &n, nullptr) ||
      n < sizeof d)
    return std::nullopt;
  return d.IncursSeekPenalty != FALSE;
}

bool es_archivo(const std::string& ruta) {
  auto larga = w32::ruta_larga_host(ruta);
  if (!larga) return false;
  const ::DWORD a = ::GetFileAttributesW(larga->c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::optional<bool> drive_incurs_seek_penalty(char letra) {
  const Unidad* u = find_drive(letra);
  if (!u) return std::nullopt;
  // The map's word wins, as on the Linux side (tests, virtual disks).
  if (auto marca = drive_map_rotational(letra)) return marca;
  // A drive backed by a disk image file is solid-state.
  if (u->disco && !u->disco->imagen.empty() && es_archivo(u->disco->imagen)) return false;
  if (u->volumen && es_archivo(*u->volumen)) return false;
  if (u->volumen && u->volumen->rfind("\\\\.\\", 0) == 0) return penalizacion_de(*u->volumen);
  // A folder standing for the drive: the volume that holds it.
  wchar_t raiz[MAX_PATH + 1] = {};
  if (!::GetVolumePathNameW(w32::ancho(u->carpeta).c_str(), raiz, MAX_PATH + 1)) return std::nullopt;
  const std::string r = w32::utf8(raiz);
  if (r.size() < 2 || r[1] != ':') return std::nullopt;
  return penalizacion_de("\\\\.\\" + r.substr(0, 2));
}

}  // namespace win
