#pragma once
// The volume list of the volume manager: FindFirstVolumeW/FindNextVolumeW,
// QueryDosDeviceW and GetVolumePathNamesForVolumeNameW, and the volume
// opened by its GUID name answering IOCTL_STORAGE_GET_DEVICE_NUMBER.
//
// One volume per drive letter of the drive map that is neither a SUBST folder
// nor a network drive, in letter order, then the volumes mounted in a folder
// of a drive (montajes.h). Letter X (index i, A = 0) has the name
// "\\?\Volume{51755a7e-0000-0000-0000-0000000000ii}\" (i + 1 in hexadecimal)
// and the device "\Device\HarddiskVolume<i + 1>", the name the drive list
// gives the letter's target too, so one name means one volume everywhere.
// Its device number is the disk the drive map or sysfs puts it on
// (volume_disk_of_drive); a volume on no listed disk answers
// ERROR_INVALID_FUNCTION.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/resultado.h"
#include "win/volumen.h"

namespace win {

inline constexpr std::size_t kMaxVolumeName = 50;  // "\\?\Volume{GUID}\" and its NUL

// A volume search handle; FindVolumeClose when it goes.
class BusquedaVolumenes {
 public:
  // The first volume's name, or ERROR_NO_MORE_FILES when there is none;
  // ERROR_FILENAME_EXCED_RANGE when `largo` (characters with the NUL) is
  // too small.
  static Resultado<BusquedaVolumenes> FindFirstVolumeW(std::string& nombre, std::size_t largo);
  // ERROR_NO_MORE_FILES after the last.
  CodigoError FindNextVolumeW(std::string& nombre, std::size_t largo);

 private:
  std::vector<char> letras_;
  std::vector<std::string> en_carpetas_;  // volumes mounted in a folder (montajes.h), after the letters
  std::size_t siguiente_ = 0;
};

// The first MS-DOS device target of a name without "\\?\" and without a
// trailing backslash: "Volume{...}" or "C:". ERROR_FILE_NOT_FOUND for an
// unknown name; ERROR_INSUFFICIENT_BUFFER past `largo` characters.
Resultado<std::string> QueryDosDeviceW(std::string_view nombre, std::size_t largo);

// The mount paths of a volume name (with its trailing backslash): its drive
// root "X:\" as the drive map lists the letter, or for a volume mounted in a
// folder (montajes.h) that folder. ERROR_INVALID_NAME for a
// name that is not a volume's; ERROR_MORE_DATA past `largo` characters
// (the NUL-separated list and its final NUL).
Resultado<std::vector<std::string>> GetVolumePathNamesForVolumeNameW(std::string_view nombre, std::size_t largo);

// The drive letter of "\\?\Volume{...}" without the trailing backslash, for
// CreateFileW on a volume name.
std::optional<char> drive_of_volume_name(std::string_view nombre);
// The device of a volume opened by its GUID name. Without access rights it
// answers the device number only (reads are ERROR_INVALID_FUNCTION); with
// GENERIC_READ it reads as "\\.\X:" does.
Resultado<std::unique_ptr<Dispositivo>> open_volume_by_name(char letra, DWORD acceso, DWORD compartir, DWORD flags);

}  // namespace win
