#pragma once
// Whether the disk behind a drive letter rotates (the seek-penalty property
// of IOCTL_STORAGE_QUERY_PROPERTY), from the host's block-device facts.
#include <optional>

namespace win {

// true for a rotating disk, false for solid-state; nothing when the drive is
// not mapped or its device cannot be found. A drive whose map entry says
// "rotacional" (true or false) has that answer whatever the host says; without
// it a drive backed by a disk image is solid-state.
std::optional<bool> drive_incurs_seek_penalty(char letra);

}  // namespace win
