#pragma once
// CreateFileW("\\.\PhysicalDriveN", GENERIC_READ, share mode 0, OPEN_EXISTING),
// closed at once: whether another program holds the disk. Windows answers
// ERROR_SHARING_VIOLATION while any other handle is open on it; here the
// disk's backing is looked at for every holder Linux has (mounts, swap,
// loop devices over its file in any namespace, other processes' open
// descriptors, FUSE daemons among them, and a failed exclusive open).
#include <cstdint>

#include "win/resultado.h"

namespace win {

// ERROR_SUCCESS, ERROR_SHARING_VIOLATION, or why the disk cannot be opened.
CodigoError open_physical_drive_unshared(std::uint32_t numero);

}  // namespace win
