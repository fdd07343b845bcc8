#pragma once
// Volume roots: GetDriveTypeW, GetVolumeNameForVolumeMountPointW and
// GetVolumePathNameW, and the volumes mounted in a folder of a drive.
//
// Besides the one volume per drive letter of volumenes.h, every file system
// on a block device that /proc/self/mountinfo mounts on a folder below a
// drive's folder (not itself a drive's folder, not the drive's own device
// bound again) is a volume without a letter, mounted at that folder
// ("D:\Datos\Disco2\"). Its name is "\\?\Volume{<uuid>}\" from the file
// system's UUID (/dev/disk/by-uuid, else an ext2/3/4 superblock when the
// device can be read) when it has one of the GUID shape, else
// "\\?\Volume{<fsid>-0000-<device>}\": the 16 hexadecimal digits of its
// file system id as `stat -f -c %i` prints them, cut 8-4-4, and its device
// number (makedev) in 12. On Windows they are the system's folder mount
// points (FindFirstVolumeMountPointW on the volume of each drive's folder, and
// on the volumes mounted there) that lie inside a drive's folder, under the
// system's own volume names.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "win/resultado.h"

namespace win {

inline constexpr DWORD kDriveUnknown = 0;
inline constexpr DWORD kDriveNoRootDir = 1;
inline constexpr DWORD kDriveRemovable = 2;
inline constexpr DWORD kDriveFixed = 3;
inline constexpr DWORD kDriveRemote = 4;
inline constexpr DWORD kDriveCdrom = 5;
inline constexpr DWORD kDriveRamdisk = 6;

struct VolumenEnCarpeta {
  std::string nombre;             // "\\?\Volume{...}\"
  std::string punto;              // Windows mount point with its trailing backslash
  std::string carpeta;            // host folder it is mounted on
  unsigned long dispositivo = 0;  // makedev (Linux; 0 on Windows)
  std::string sistema;            // file system type as mountinfo names it
};
// Read from mountinfo at each call, in mount order; a folder mounted over
// twice gives the last mount.
std::vector<VolumenEnCarpeta> folder_mounted_volumes();

// A drive root ("D:\" or "D:") answers the map's `tipo`; a folder mount
// point (with its trailing backslash) DRIVE_FIXED, DRIVE_REMOVABLE when sysfs
// calls its device removable, DRIVE_CDROM for iso9660/udf; anything else
// DRIVE_NO_ROOT_DIR.
DWORD GetDriveTypeW(std::string_view raiz);

// The volume name of a mount point given with its trailing backslash ("D:\"
// or a folder mount point). ERROR_INVALID_PARAMETER without the backslash,
// ERROR_NOT_A_REPARSE_POINT for a folder that is no mount point,
// ERROR_FILENAME_EXCED_RANGE when `largo` (characters with the NUL) is short.
Resultado<std::string> GetVolumeNameForVolumeMountPointW(std::string_view punto, std::size_t largo);

// The mount point of the volume that holds the path: the longest folder mount
// point it lies in (letter case ignored), else its drive root "X:\"; for
// "\\server\share\..." the share "\\server\share\". ERROR_INVALID_NAME for a
// path on no drive, ERROR_FILENAME_EXCED_RANGE past `largo`.
Resultado<std::string> GetVolumePathNameW(std::string_view ruta, std::size_t largo);

}  // namespace win
