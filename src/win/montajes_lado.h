#pragma once
// The steps of montajes.h that each system takes its own way; the rest is
// montajes.cpp. For the layer only.
#include <optional>
#include <string>
#include <string_view>

#include "win/resultado.h"

namespace win::montajes_lado {

// A folder's text with one trailing backslash.
inline std::string con_barra(std::string s) {
  if (s.empty() || s.back() != '\\') s += '\\';
  return s;
}

// GetDriveTypeW of a folder given with its trailing backslash (not a drive
// root): the type of the volume mounted there, else DRIVE_NO_ROOT_DIR.
DWORD folder_drive_type(std::string_view punto);
// The longest folder mount point of drive `raiz` ("X:\") holding `ruta`, in
// the drive's form with its trailing backslash; nothing when it is the root.
std::optional<std::string> mount_point_holding(const std::string& ruta, const std::string& raiz);

}  // namespace win::montajes_lado
