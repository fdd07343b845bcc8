// The drive health readers: one device query each on a handle the caller owns.
#include <array>

#include "salud/consultas.h"
#include "salud/smart.h"
#include "win/discos_fisicos.h"

namespace salud {

// A failed query gives nullopt and its error code is dropped.
std::optional<DeviceDescriptor> read_device_descriptor(win::Dispositivo& h) {
  auto r = query_storage_property(h, kStorageDeviceProperty, 1024);
  const auto* b = std::get_if<std::string>(&r);
  if (!b) return std::nullopt;
  return parse_device_descriptor(*b);
}

// Gives the page, or the Windows error code when the call fails; the caller has to check which one
// it holds.
std::variant<std::string, win::DWORD> read_smart_page(win::Dispositivo& h, std::uint8_t feature) {
  std::array<unsigned char, win::kSendCmdInSize> in{};
  // The size goes in low byte first: 512 would be stored as 0 and 2.
  in[0] = std::uint8_t(win::kSmartPageSize & 0xFF);  // cBufferSize
  in[1] = std::uint8_t(win::kSmartPageSize >> 8);
  in[4] = feature;  // IDEREGS: features, sector count, sector number, cylinder low/high, drive/head, command
  in[5] = 1;
  in[6] = 1;
  // ATA requires 0x4F and 0xC2 in the cylinder registers for the SMART command 0xB0; without them
  // the drive rejects it.
  in[7] = 0x4F;
  in[8] = 0xC2;
  in[9] = 0xA0;
  in[10] = 0xB0;
  std::string out(win::kSendCmdOutHeaderSize + win::kSmartPageSize, '\0');
  win::DWORD devueltos = 0;
  const win::CodigoError e =
      h.DeviceIoControl(win::kSmartRcvDriveData, in.data(), in.size(), out.data(), out.size(), devueltos);
  if (e != win::kErrorSuccess) return win::DWORD(e);
  // The driver puts its own header before the page, so it is cut off here.
  return out.substr(win::kSendCmdOutHeaderSize, win::kSmartPageSize);
}

std::optional<TemperatureReading> read_temperature_property(win::Dispositivo& h) {
  auto r = query_storage_property(h, kStorageDeviceTemperatureProperty, 152);
  const auto* b = std::get_if<std::string>(&r);
  if (!b) return std::nullopt;
  return parse_temperature_property(*b);
}

}  // namespace salud
