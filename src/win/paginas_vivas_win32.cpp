// The Win32 side: a live drive is a system disk ("\\.\PhysicalDriveK"). NVMe
// pages come through IOCTL_STORAGE_QUERY_PROPERTY's protocol-specific
// queries (identify controller from the adapter, log page 02h from the
// device); ATA ones through SMART_RCV_DRIVE_DATA (IDENTIFY DEVICE, SMART
// READ DATA and READ THRESHOLDS), which wants a read-write handle and an
// elevated process. smartctl is not a program Windows has.
#include "win/paginas_vivas.h"

#include "win/interno_win32.h"

#include <cstring>
#include <vector>

namespace win {

namespace {

// Microsoft's published values (STORAGE_PROPERTY_ID, STORAGE_PROTOCOL_TYPE,
// STORAGE_PROTOCOL_NVME_DATA_TYPE).
constexpr ::DWORD kAdapterProtocolSpecific = 49;
constexpr ::DWORD kDeviceProtocolSpecific = 50;
constexpr ::DWORD kProtocolNvme = 3;
constexpr ::DWORD kNvmeIdentify = 1;
constexpr ::DWORD kNvmeLogPage = 2;
constexpr std::size_t kQueryHeader = 8;     // PropertyId, QueryType
constexpr std::size_t kProtocolData = 40;   // STORAGE_PROTOCOL_SPECIFIC_DATA
constexpr std::size_t kDescriptorHead = 8;  // Version, Size
constexpr ::DWORD kBusNvme = 17;

void put32(std::string& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
std::uint32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  if (b.size() >= at + 4) std::memcpy(&v, b.data() + at, 4);
  return v;
}

w32::Handle abrir(const std::string& dispositivo, ::DWORD acceso) {
  return w32::Handle(::CreateFileW(w32::ancho(dispositivo).c_str(), acceso, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
}

std::optional<std::uint32_t> bus_de(::HANDLE h) {
  std::string q(12, '\0');  // StorageDeviceProperty, PropertyStandardQuery
  std::string r(512, '\0');
  ::DWORD n = 0;
  if (!::DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, q.data(), ::DWORD(q.size()), r.data(), ::DWORD(r.size()), &n,
                         nullptr) ||
      n < 32)
    return std::nullopt;
  return le32(r, 28);
}

// The query: the header, then STORAGE_PROTOCOL_SPECIFIC_DATA with the page
// asked for right after it; the answer: STORAGE_PROTOCOL_DATA_DESCRIPTOR
// with the page at the data offset from the protocol data.
PaginaViva nvme(::HANDLE h, bool log) {
  const std::uint32_t largo = log ? 512 : 4096;
  std::string q(kQueryHeader + kProtocolData + largo, '\0');
  put32(q, 0, log ? kDeviceProtocolSpecific : kAdapterProtocolSpecific);
  put32(q, 4, 0);  // PropertyStandardQuery
  put32(q, kQueryHeader + 0, kProtocolNvme);
  put32(q, kQueryHeader + 4, log ? kNvmeLogPage : kNvmeIdentify);
  put32(q, kQueryHeader + 8, log ? 0x02 : 0x01);  // log 02h (SMART / health) or CNS 01h (controller)
  put32(q, kQueryHeader + 12, 0);
  put32(q, kQueryHeader + 16, std::uint32_t(kProtocolData));
  put32(q, kQueryHeader + 20, largo);
  std::string r(q.size(), '\0');
  ::DWORD n = 0;
  if (!::DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, q.data(), ::DWORD(q.size()), r.data(), ::DWORD(r.size()), &n,
                         nullptr))
    return {std::nullopt, w32::ultimo_error()};
  const std::size_t desde = kDescriptorHead + le32(r, kDescriptorHead + 16);
  const std::size_t cuanto = le32(r, kDescriptorHead + 20);
  if (n < kDescriptorHead + kProtocolData || desde + cuanto > n || cuanto == 0) return {std::nullopt, kErrorIoDevice};
  return {r.substr(desde, cuanto), 0};
}

// SENDCMDINPARAMS: cBufferSize, IDEREGS (features, sector count, sector
// number, cylinder low and high, drive/head, command, reserved), bDriveNumber.
PaginaViva ata(::HANDLE h, std::uint8_t comando, std::uint8_t feature) {
  std::string in(32, '\0');
  put32(in, 0, 512);
  in[4] = char(feature);
  in[5] = 1;
  in[6] = 1;
  if (comando == 0xB0) {
    in[7] = char(0x4F);  // the SMART signature
    in[8] = char(0xC2);
  }
  in[9] = char(0xA0);
  in[10] = char(comando);
  std::string out(16 + 512, '\0');
  ::DWORD n = 0;
  if (!::DeviceIoControl(h, SMART_RCV_DRIVE_DATA, in.data(), ::DWORD(in.size()), out.data(), ::DWORD(out.size()), &n,
                         nullptr))
    return {std::nullopt, w32::ultimo_error()};
  if (n < 16 + 512) return {std::nullopt, kErrorIoDevice};
  return {out.substr(16, 512), 0};
}

}  // namespace

bool is_live_device(std::string_view ruta) {
  if (ruta.rfind("\\\\.\\", 0) != 0 && ruta.rfind("\\\\?\\", 0) != 0) return false;
  return abrir(std::string(ruta), 0).valid();
}

PaginaViva read_live_page(const std::string& dispositivo, std::string_view nombre) {
  if (nombre == "smartctl") return {std::nullopt, kErrorFileNotFound};
  const bool pide_nvme = nombre == "nvme-identify" || nombre == "nvme-log02";
  const bool pide_ata = nombre == "ata-identify" || nombre == "smart-d0" || nombre == "smart-d1";
  if (!pide_nvme && !pide_ata) return {std::nullopt, kErrorNotSupported};
  // The register interface wants write access; the protocol queries do not.
  w32::Handle h = abrir(dispositivo, pide_ata ? GENERIC_READ | GENERIC_WRITE : 0);
  if (!h.valid()) return {std::nullopt, w32::ultimo_error()};
  const auto bus = bus_de(h.get());
  if (bus && (*bus == kBusNvme) != pide_nvme) return {std::nullopt, kErrorNotSupported};
  if (nombre == "nvme-identify") return nvme(h.get(), false);
  if (nombre == "nvme-log02") return nvme(h.get(), true);
  if (nombre == "ata-identify") return ata(h.get(), 0xEC, 0);
  return ata(h.get(), 0xB0, nombre == "smart-d0" ? 0xD0 : 0xD1);
}

}  // namespace win
