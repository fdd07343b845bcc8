#pragma once
// The health and identify pages of a real drive, read as the recorded pages
// folders hold them: NVMe identify controller and log page 02h through the
// NVMe admin command ioctl, ATA IDENTIFY DEVICE and SMART READ DATA /
// READ THRESHOLDS through SG_IO with ATA PASS-THROUGH (16), and what
// `smartctl -j -a` says of the device. Root only; used by the page recorder,
// the capture guest and the benchmark, never in the test run.
#include <optional>
#include <string>
#include <string_view>

#include "win/errores.h"

namespace win {

// "nvme-identify", "nvme-log02", "ata-identify", "smart-d0", "smart-d1"
// ("smartctl" for smartctl's JSON text); the bytes, or a Windows error code
// (kErrorNotSupported for a page the kind of device has not).
struct PaginaViva {
  std::optional<std::string> bytes;
  DWORD error = 0;
};
PaginaViva read_live_page(const std::string& dispositivo, std::string_view nombre);

// Whether `ruta` names a device node (a live drive) rather than a folder.
bool is_live_device(std::string_view ruta);

}  // namespace win
