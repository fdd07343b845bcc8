#pragma once
// The drive map: which folder of this machine stands for each drive letter.
// Default: C: is "/", then one letter per further mounted disk file system,
// in mount order. QUORVANE_UNIDADES names a JSON file that replaces it:
//   {"C": {"carpeta": "/"}, "N": {"carpeta": "/srv/n", "volumen": "/srv/n.img",
//    "tipo": "fijo", "etiqueta": "Datos", "serie": 305419896, "sistema": "NTFS",
//    "disco": {"numero": 1, "imagen": "/srv/disk.img", "desplazamiento": 1048576},
//    "subst": false, "espacio": {"total": 16106127360, "libre": 1073741824}}}
// "espacio" stands for what the volume itself reports of its size (a cloud
// drive shows its account's quota, which no host folder has).
// Only "carpeta" is required; missing facts are read from the host when the
// map is loaded (fs type and label from mountinfo and /dev/disk/by-label,
// serial from statvfs), so a drive's optional members are filled whenever the
// host knows them. A malformed file is reported and the default map is used.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace win {

struct DiscoDeUnidad {
  std::uint32_t numero = 0;          // PhysicalDriveN
  std::string imagen;                // block device or image file of the whole disk
  std::uint64_t desplazamiento = 0;  // byte offset of the volume on that disk
};

struct Unidad {
  char letra = 'C';                    // upper case
  std::string carpeta;                 // host folder, no trailing slash except "/"
  std::optional<std::string> volumen;  // what direct volume reads open
  std::optional<std::string> tipo;     // "fijo", "extraible", "red", "cdrom", "ram"
  std::optional<std::string> etiqueta;
  std::optional<std::uint32_t> serie;
  std::optional<std::string> sistema;  // "NTFS", "ext4", ...
  std::optional<DiscoDeUnidad> disco;
  bool subst = false;
  std::optional<std::uint64_t> total, libre;  // "espacio": GetDiskFreeSpaceExW's answer
  // The folder as the map found it when it loaded (its last step not
  // followed): an action on the drive reaches only that object. Zero when it
  // was missing then; `carpeta_enlace` when it was a link.
  std::uint64_t carpeta_dispositivo = 0, carpeta_nodo = 0;
  bool carpeta_enlace = false;
};

// The current map, sorted by letter. Read once; tests call reload_drive_map()
// after pointing QUORVANE_UNIDADES at a new file.
const std::vector<Unidad>& drive_map();
void reload_drive_map();
const Unidad* find_drive(char letra);  // case-insensitive letter

// Why the last load of QUORVANE_UNIDADES fell back to the default map (the
// same text went to the error output); empty when it did not.
std::string drive_map_error();

// GetLogicalDrives: bit 0 = A:, bit 2 = C:, ...
std::uint32_t GetLogicalDrives();

}  // namespace win
