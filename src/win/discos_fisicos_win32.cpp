// The Win32 side of the disk list, so far what the walk's disk probe needs:
// which disk a drive's volume lies on.
#include "win/discos_fisicos.h"
#include "win/interno_win32.h"
#include "win/unidades.h"

namespace win {

std::optional<VolumenEnDisco> volume_disk_of_drive(const Unidad& u) {
  if (u.disco) return VolumenEnDisco{u.disco->numero, u.disco->desplazamiento, false};
  if (!u.volumen || u.volumen->rfind("\\\\.\\", 0) != 0) return std::nullopt;
  w32::Handle h(::CreateFileW(w32::ancho(*u.volumen).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr));
  if (!h.valid()) return std::nullopt;
  // One extent is the common case; a volume spanning disks answers
  // ERROR_MORE_DATA and has no one disk to name.
  VOLUME_DISK_EXTENTS x{};
  ::DWORD n = 0;
  if (!::DeviceIoControl(h.get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &x, sizeof x, &n, nullptr) ||
      x.NumberOfDiskExtents != 1)
    return std::nullopt;
  return VolumenEnDisco{static_cast<std::uint32_t>(x.Extents[0].DiskNumber),
                        static_cast<std::uint64_t>(x.Extents[0].StartingOffset.QuadPart), false};
}

}  // namespace win
