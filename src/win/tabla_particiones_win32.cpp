// The Win32 side: a system disk ("\\.\PhysicalDriveK") answers its layout
// itself (IOCTL_DISK_GET_DRIVE_LAYOUT_EX, the partition manager's own view);
// an image file of the test double is read by the shared byte parser.
#include "win/tabla_particiones.h"

#include "win/interno_win32.h"

#include <cstring>
#include <vector>

namespace win {

namespace {

bool es_dispositivo(const std::string& r) { return r.rfind("\\\\.\\", 0) == 0 || r.rfind("\\\\?\\", 0) == 0; }

std::string texto_guid(const GUID& g) {
  unsigned char b[16];
  std::memcpy(b, &g, 16);  // Data1..3 little-endian, as on disk
  return guid_text(b);
}

bool extendida(std::uint8_t t) { return t == 0x05 || t == 0x0F || t == 0x85; }

Resultado<TablaParticiones> del_sistema(const std::string& dispositivo) {
  using R = Resultado<TablaParticiones>;
  w32::Handle h(::CreateFileW(w32::ancho(dispositivo).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr));
  // A query handle is enough for the layout when reading is not allowed.
  if (!h.valid() && ::GetLastError() == ERROR_ACCESS_DENIED)
    h = w32::Handle(::CreateFileW(w32::ancho(dispositivo).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
  if (!h.valid()) return R::fallo(w32::ultimo_error());
  std::vector<unsigned char> b(64 * 1024);
  ::DWORD n = 0;
  while (!::DeviceIoControl(h.get(), IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, b.data(), ::DWORD(b.size()), &n,
                            nullptr)) {
    const ::DWORD e = ::GetLastError();
    if (e != ERROR_INSUFFICIENT_BUFFER || b.size() > 16 * 1024 * 1024) return R::fallo(e);
    b.resize(b.size() * 4);
  }
  const auto* l = reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(b.data());
  TablaParticiones t;
  t.estilo = l->PartitionStyle == PARTITION_STYLE_GPT   ? "GPT"
             : l->PartitionStyle == PARTITION_STYLE_MBR ? "MBR"
                                                        : "RAW";
  if (t.estilo == "RAW") return t;
  std::uint32_t numero = 0;
  for (::DWORD i = 0; i < l->PartitionCount; ++i) {
    const PARTITION_INFORMATION_EX& p = l->PartitionEntry[i];
    EntradaParticion e;
    e.inicio = std::uint64_t(p.StartingOffset.QuadPart);
    e.tamano = std::uint64_t(p.PartitionLength.QuadPart);
    if (p.PartitionStyle == PARTITION_STYLE_GPT) {
      e.tipo_gpt = texto_guid(p.Gpt.PartitionType);
      if (e.tipo_gpt == "{00000000-0000-0000-0000-000000000000}") continue;
    } else {
      // The four slots of the MBR come first, then four per link of the
      // logical chain: its partition and the link to the next one, which the
      // byte parser does not list either.
      e.tipo_mbr = p.Mbr.PartitionType;
      if (e.tipo_mbr == 0) continue;
      e.logica = i >= 4;
      if (e.logica && extendida(e.tipo_mbr)) continue;
      e.activa = p.Mbr.BootIndicator != FALSE;
    }
    e.numero = ++numero;
    t.entradas.push_back(std::move(e));
  }
  return t;
}

}  // namespace

Resultado<TablaParticiones> read_partition_table(const std::string& ruta_host, std::uint32_t sector) {
  using R = Resultado<TablaParticiones>;
  if (es_dispositivo(ruta_host)) return del_sistema(ruta_host);
  auto larga = w32::ruta_larga_host(ruta_host);
  if (!larga) return R::fallo(kErrorPathNotFound);
  w32::Handle h(::CreateFileW(larga->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return R::fallo(w32::ultimo_error());
  auto leer = [&](std::uint64_t desde, void* datos, std::size_t tam) {
    auto* p = static_cast<unsigned char*>(datos);
    while (tam) {
      OVERLAPPED o{};
      o.Offset = ::DWORD(desde & 0xFFFFFFFFu);
      o.OffsetHigh = ::DWORD(desde >> 32);
      ::DWORD n = 0;
      const ::DWORD pide = tam > (1u << 30) ? (1u << 30) : ::DWORD(tam);
      if (!::ReadFile(h.get(), p, pide, &n, &o) || n == 0) return false;
      p += n;
      desde += n;
      tam -= n;
    }
    return true;
  };
  return parse_partition_table(leer, sector);
}

}  // namespace win
