#pragma once
// Whether the disk behind a drive letter rotates (the seek-penalty property
// of IOCTL_STORAGE_QUERY_PROPERTY), from the host's block-device facts.
#include <optional>

namespace win {

// true for a rotating disk, false for solid-state; nothing when the drive is
// not mapped or its device cannot be found. A drive whose map entry names a
// disk image is solid-state unless its entry says "rotacional": true.
std::optional<bool> drive_incurs_seek_penalty(char letra);

}  // namespace win
