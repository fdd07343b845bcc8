#pragma once
// The drive list and the media of the drives.
#include <string>
#include <string_view>
#include <vector>

namespace escaneo {

// 1 rotating disk, 0 solid-state, 2 no answer (not a letter, no device).
int drive_seek_penalty(std::string_view unidad);

}  // namespace escaneo
