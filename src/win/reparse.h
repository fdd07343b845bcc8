#pragma once
// Directory junctions (NTFS mount-point reparse points) in the Windows shape:
// a folder opened with FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT
// (Archivo::CreateFileW) and DeviceIoControl with FSCTL_SET_REPARSE_POINT /
// FSCTL_GET_REPARSE_POINT on it. On Windows those are the system's, the
// buffer checked here first and its substitute name taken through the drive
// map (win/unidades_win32.h). On Linux a junction is a symbolic link to
// the target's host folder written with a final "/", which CreateSymbolicLinkW
// never writes: that is how listings tell a junction (tag 0xA0000003) from a
// symbolic link. See docs/plataforma.md ("Directory junctions").
#include <cstdint>
#include <string>
#include <string_view>

#include "win/archivos.h"
#include "win/resultado.h"

namespace win {

inline constexpr DWORD kFsctlSetReparsePoint = 0x000900A4;
inline constexpr DWORD kFsctlGetReparsePoint = 0x000900A8;
inline constexpr DWORD kErrorInvalidReparseData = 4392;
inline constexpr std::size_t kMaximumReparseDataBufferSize = 16 * 1024;

// DeviceIoControl on an open folder. SET takes a REPARSE_DATA_BUFFER of the
// mount-point kind, checked as NTFS checks it (tag, the data length against
// the buffer, both names inside the path buffer, a substitute of the form
// "\??\X:\..."; else ERROR_INVALID_REPARSE_DATA); the folder must be empty
// (ERROR_DIR_NOT_EMPTY). GET answers a junction's buffer into `salida`
// (ERROR_NOT_A_REPARSE_POINT for anything else).
CodigoError DeviceIoControl(const Archivo& carpeta, DWORD codigo, std::string_view entrada, std::string* salida);

// Layer only (Linux): the reparse tag of the link `nombre` in the folder `dir`
// (IO_REPARSE_TAG_MOUNT_POINT for a junction, else IO_REPARSE_TAG_SYMLINK).
DWORD link_tag_at(int dir, const char* nombre);

namespace interno {
// Layer only. The two names of a mount-point buffer (REPARSE_DATA_BUFFER:
// tag, data length, reserved, then substitute offset and length, print
// offset and length, in bytes into the path buffer), UTF-8.
struct NombresUnion {
  std::string sustituto, impreso;
};
// ERROR_INVALID_REPARSE_DATA unless the buffer passes NTFS's checks above.
Resultado<NombresUnion> mount_point_names(std::string_view buffer);
// The buffer for two names: substitute first, each followed by a NUL.
std::string mount_point_buffer(std::string_view sustituto, std::string_view impreso);
}  // namespace interno

}  // namespace win
