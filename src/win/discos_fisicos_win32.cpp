// The Win32 side of the disk list: the system's own disks ("\\.\PhysicalDriveK",
// found through the disk interfaces of the configuration manager) with the
// facts their storage queries give, beside the image files the drive map and
// QUORVANE_DISCOS name, which keep the shared test double.
#include "win/discos_fisicos.h"

#include "win/interno_win32.h"
// After windows.h, which it needs.
#include <cfgmgr32.h>
#include <devpropdef.h>
#include <ntddscsi.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "win/discos_fisicos_interno.h"
#include "win/interno.h"
#include "win/unidades.h"
#include "win/unidades_win32.h"

// Present in cfgmgr32 since Windows 8; mingw-w64 10 does not declare it.
extern "C" __declspec(dllimport) CONFIGRET WINAPI
    CM_Get_Device_Interface_PropertyW(LPCWSTR pszDeviceInterface, const DEVPROPKEY* PropertyKey,
                                      DEVPROPTYPE* PropertyType, PBYTE PropertyBuffer, PULONG PropertyBufferSize,
                                      ULONG ulFlags);

namespace win {
namespace {

constexpr std::string_view kPrefijoFisico = "\\\\.\\PhysicalDrive";

bool es_dispositivo(std::string_view ruta) { return ruta.rfind("\\\\.\\", 0) == 0 || ruta.rfind("\\\\?\\", 0) == 0; }

std::optional<std::uint32_t> numero_del_sistema(std::string_view respaldo) {
  if (respaldo.size() <= kPrefijoFisico.size() ||
      interno::lower_ascii(respaldo.substr(0, kPrefijoFisico.size())) != interno::lower_ascii(kPrefijoFisico))
    return std::nullopt;
  return physical_drive_number(respaldo);
}

w32::Handle abrir_para_consultas(std::string_view dispositivo) {
  return w32::Handle(::CreateFileW(w32::ancho(dispositivo).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
}

// One standard query of IOCTL_STORAGE_QUERY_PROPERTY; the bytes it wrote.
std::optional<std::string> propiedad(::HANDLE h, STORAGE_PROPERTY_ID id, std::size_t tam = 1024) {
  STORAGE_PROPERTY_QUERY q{};
  q.PropertyId = id;
  q.QueryType = PropertyStandardQuery;
  std::string r(tam, '\0');
  ::DWORD n = 0;
  if (!::DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &q, sizeof q, r.data(), ::DWORD(r.size()), &n, nullptr))
    return std::nullopt;
  r.resize(n);
  return r;
}

std::uint32_t le32(const std::string& b, std::size_t at) {
  if (b.size() < at + 4) return 0;
  std::uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// A text of the device descriptor at its offset, blanks trimmed (vendor and
// serial fields are padded with spaces).
std::string texto_en(const std::string& b, std::uint32_t desplazamiento) {
  if (desplazamiento == 0 || desplazamiento >= b.size()) return {};
  std::string t(b.c_str() + desplazamiento, ::strnlen(b.c_str() + desplazamiento, b.size() - desplazamiento));
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
  std::size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  return t.substr(i);
}

// The facts the system gives of a live disk.
void hechos_del_sistema(::HANDLE h, DiscoFisico& d) {
  // STORAGE_DEVICE_DESCRIPTOR: RemovableMedia at 10, the vendor, product,
  // revision and serial offsets at 12..24, BusType at 28.
  if (auto b = propiedad(h, StorageDeviceProperty); b && b->size() >= 32) {
    d.extraible = (*b)[10] != 0;
    const std::string vendedor = texto_en(*b, le32(*b, 12)), producto = texto_en(*b, le32(*b, 16));
    d.modelo = vendedor.empty() ? producto : producto.empty() ? vendedor : vendedor + " " + producto;
    d.firmware = texto_en(*b, le32(*b, 20));
    d.serie = texto_en(*b, le32(*b, 24));
    d.bus = interno::bus_type_name(le32(*b, 28));
  }
  if (auto b = propiedad(h, StorageDeviceSeekPenaltyProperty); b && b->size() >= 9) d.rotacional = (*b)[8] != 0;
  if (auto b = propiedad(h, StorageDeviceTrimProperty); b && b->size() >= 9) d.descarte = (*b)[8] != 0;
  // STORAGE_ACCESS_ALIGNMENT_DESCRIPTOR: the cache line and its offset, then
  // the logical and physical sector at 16 and 20.
  if (auto b = propiedad(h, StorageAccessAlignmentProperty); b && b->size() >= 24) {
    if (le32(*b, 16)) d.sector_logico = le32(*b, 16);
    d.sector_fisico = le32(*b, 20) ? le32(*b, 20) : d.sector_logico;
  }
  GET_LENGTH_INFORMATION largo{};
  ::DWORD n = 0;
  if (::DeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &largo, sizeof largo, &n, nullptr)) {
    d.tamano = std::uint64_t(largo.Length.QuadPart);
  } else {
    DISK_GEOMETRY_EX g{};
    if (::DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &g, sizeof g, &n, nullptr))
      d.tamano = std::uint64_t(g.DiskSize.QuadPart);
  }
  SCSI_ADDRESS a{};
  if (::DeviceIoControl(h, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, &a, sizeof a, &n, nullptr)) d.puerto_scsi = a.PortNumber;
}

// The real disk interfaces of the system, each a NUL-terminated path.
std::vector<std::wstring> interfaces_del_sistema(const GUID& clase) {
  std::vector<std::wstring> r;
  for (int intento = 0; intento < 3; ++intento) {
    ULONG largo = 0;
    if (::CM_Get_Device_Interface_List_SizeW(&largo, const_cast<GUID*>(&clase), nullptr,
                                             CM_GET_DEVICE_INTERFACE_LIST_PRESENT) != CR_SUCCESS ||
        largo <= 1)
      return r;
    std::wstring b(largo, L'\0');
    const CONFIGRET c = ::CM_Get_Device_Interface_ListW(const_cast<GUID*>(&clase), nullptr, b.data(), largo,
                                                        CM_GET_DEVICE_INTERFACE_LIST_PRESENT);
    if (c == CR_BUFFER_SMALL) continue;  // a disk arrived between the two calls
    if (c != CR_SUCCESS) return r;
    for (std::size_t i = 0; i < b.size() && b[i];) {
      const std::size_t fin = b.find(L'\0', i);
      r.push_back(b.substr(i, fin - i));
      i = fin + 1;
    }
    return r;
  }
  return r;
}

GUID guid_de(const Guid& g) {
  GUID r{};
  r.Data1 = g.d1;
  r.Data2 = g.d2;
  r.Data3 = g.d3;
  std::memcpy(r.Data4, g.d4, 8);
  return r;
}

DEVPROPKEY clave_de(const DevPropKey& k) {
  DEVPROPKEY r{};
  r.fmtid = guid_de(k.fmtid);
  r.pid = k.pid;
  return r;
}

std::optional<std::uint32_t> numero_de_dispositivo(::HANDLE h) {
  STORAGE_DEVICE_NUMBER n{};
  ::DWORD devueltos = 0;
  if (!::DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &n, sizeof n, &devueltos, nullptr) ||
      n.DeviceType != FILE_DEVICE_DISK)
    return std::nullopt;
  return std::uint32_t(n.DeviceNumber);
}

// The disk and offset of a live volume ("\\.\X:"): one extent only, a
// volume spanning disks has no one disk to name.
std::optional<VolumenEnDisco> extension_de(std::string_view volumen) {
  w32::Handle h = abrir_para_consultas(volumen);
  if (!h.valid()) return std::nullopt;
  VOLUME_DISK_EXTENTS x{};
  ::DWORD n = 0;
  if (!::DeviceIoControl(h.get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &x, sizeof x, &n, nullptr) ||
      x.NumberOfDiskExtents != 1)
    return std::nullopt;
  return VolumenEnDisco{static_cast<std::uint32_t>(x.Extents[0].DiskNumber),
                        static_cast<std::uint64_t>(x.Extents[0].StartingOffset.QuadPart), false};
}

// The live volume a drive stands on: its own "\\.\X:", or with a map file the
// volume holding its folder.
std::optional<std::string> volumen_vivo_de(const Unidad& u) {
  if (u.volumen) return es_dispositivo(*u.volumen) ? u.volumen : std::nullopt;
  wchar_t raiz[MAX_PATH + 1] = {};
  if (!::GetVolumePathNameW(w32::ancho(u.carpeta).c_str(), raiz, MAX_PATH + 1)) return std::nullopt;
  const std::string r = w32::utf8(raiz);
  if (r.size() < 2 || r[1] != ':') return std::nullopt;
  return "\\\\.\\" + r.substr(0, 2);
}

DiscoFisico disco_vivo(std::uint32_t k, ::HANDLE h) {
  DiscoFisico d;
  d.numero = k;
  d.respaldo = std::string(kPrefijoFisico) + std::to_string(k);
  hechos_del_sistema(h, d);
  return d;
}

// Answers the system's device number as the list's own.
class DiscoVivoRenumerado : public DispositivoEnvoltorio {
 public:
  DiscoVivoRenumerado(std::unique_ptr<Dispositivo> dentro, std::uint32_t numero)
      : DispositivoEnvoltorio(std::move(dentro)), numero_(numero) {}
  CodigoError DeviceIoControl(DWORD codigo, const void* e, std::size_t te, void* s, std::size_t ts,
                              DWORD& devueltos) override {
    const CodigoError r = DispositivoEnvoltorio::DeviceIoControl(codigo, e, te, s, ts, devueltos);
    if (r == kErrorSuccess && codigo == kIoctlStorageGetDeviceNumber && devueltos >= 8)
      std::memcpy(static_cast<char*>(s) + 4, &numero_, 4);
    return r;
  }

 private:
  std::uint32_t numero_;
};

}  // namespace

namespace interno {

void facts_of_backing(const std::string& ruta, DiscoFisico& d) {
  d.respaldo = ruta;
  if (es_dispositivo(ruta)) {
    w32::Handle h = abrir_para_consultas(ruta);
    if (h.valid()) hechos_del_sistema(h.get(), d);
    return;
  }
  auto larga = w32::ruta_larga_host(ruta);
  WIN32_FILE_ATTRIBUTE_DATA a{};
  if (!larga || !::GetFileAttributesExW(larga->c_str(), GetFileExInfoStandard, &a)) return;
  d.tamano = (std::uint64_t(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
  d.bus = "Virtual";
  d.modelo = "Disk Image";
}

std::string backing_real_name(const std::string& ruta) {
  if (es_dispositivo(ruta)) return interno::upper_ascii(ruta);
  auto larga = w32::ruta_larga_host(ruta);
  if (!larga) return ruta;
  w32::Handle h(::CreateFileW(larga->c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return interno::upper_ascii(w32::utf8(*larga));
  std::wstring b(1024, L'\0');
  ::DWORD n = ::GetFinalPathNameByHandleW(h.get(), b.data(), ::DWORD(b.size()), FILE_NAME_NORMALIZED);
  if (n >= b.size()) {
    b.assign(n + 1, L'\0');
    n = ::GetFinalPathNameByHandleW(h.get(), b.data(), ::DWORD(b.size()), FILE_NAME_NORMALIZED);
  }
  if (n == 0 || n >= b.size()) return interno::upper_ascii(w32::utf8(*larga));
  b.resize(n);
  // NTFS looks names up without case.
  return interno::upper_ascii(w32::utf8(b));
}

std::vector<DiscoDelSistema> system_disks() {
  std::vector<DiscoDelSistema> r;
  if (w32::mapa_de_archivo()) {
    // A map file's letters: the disk under each one's live volume, numbered
    // after the map's own disks as on the Linux side.
    for (const auto& u : drive_map()) {
      if (u.disco) continue;
      auto v = volumen_vivo_de(u);
      if (!v) continue;
      auto x = extension_de(*v);
      if (!x) continue;
      w32::Handle h = abrir_para_consultas(std::string(kPrefijoFisico) + std::to_string(x->numero));
      if (!h.valid()) continue;
      r.push_back({disco_vivo(x->numero, h.get()), false});
    }
    return r;
  }
  // Every disk of the system under its own number.
  const GUID disco = guid_de(kGuidDevinterfaceDisk);
  for (const auto& i : interfaces_del_sistema(disco)) {
    w32::Handle h(::CreateFileW(i.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!h.valid()) continue;
    if (auto k = numero_de_dispositivo(h.get())) r.push_back({disco_vivo(*k, h.get()), true});
  }
  if (r.empty()) {
    // No interfaces told (a minimal system): the device names themselves.
    for (std::uint32_t k = 0; k < 32; ++k) {
      w32::Handle h = abrir_para_consultas(std::string(kPrefijoFisico) + std::to_string(k));
      if (h.valid()) r.push_back({disco_vivo(k, h.get()), true});
    }
  }
  std::sort(r.begin(), r.end(),
            [](const DiscoDelSistema& a, const DiscoDelSistema& b) { return a.disco.numero < b.disco.numero; });
  return r;
}

std::optional<std::string> disk_performance_of_backing(const std::string&) {
  // A live disk answers IOCTL_DISK_PERFORMANCE itself; an image file has no counters.
  return std::nullopt;
}

std::unique_ptr<Dispositivo> live_drive_device(std::unique_ptr<Dispositivo> dentro, std::uint32_t numero,
                                               std::uint32_t numero_del_sistema) {
  if (numero == numero_del_sistema) return dentro;
  return std::make_unique<DiscoVivoRenumerado>(std::move(dentro), numero);
}

}  // namespace interno

std::optional<VolumenEnDisco> volume_disk_of_drive(const Unidad& u) {
  if (u.disco) return VolumenEnDisco{u.disco->numero, u.disco->desplazamiento, false};
  auto v = volumen_vivo_de(u);
  if (!v) return std::nullopt;
  auto x = extension_de(*v);
  if (!x) return std::nullopt;
  if (!w32::mapa_de_archivo()) return x;
  // A map file numbers the system's disks after its own.
  const std::string nombre = interno::upper_ascii(std::string(kPrefijoFisico) + std::to_string(x->numero));
  for (const auto& d : physical_disks())
    if (interno::upper_ascii(d.respaldo) == nombre) return VolumenEnDisco{d.numero, x->desplazamiento, false};
  return std::nullopt;
}

// ---- The configuration manager: the system's own disks, and an interface
// of the shared test double for each disk whose backing is an image file
// (every disk when the drive map comes from a file, which numbers them). ----
namespace {

const interno::GestorEmulado& gestor() {
  // Nodes far above those the system hands out.
  static const interno::GestorEmulado g{
      [](const DiscoFisico& d) { return w32::mapa_de_archivo() || !numero_del_sistema(d.respaldo); }, 0x40000000};
  return g;
}

std::u16string lista_completa(const Guid& clase) {
  std::u16string r;
  if (!w32::mapa_de_archivo() || !(clase == kGuidDevinterfaceDisk))
    for (const auto& i : interfaces_del_sistema(guid_de(clase))) {
      r.append(i.begin(), i.end());
      r.push_back(u'\0');
    }
  if (clase == kGuidDevinterfaceDisk) r += gestor().interfaces();
  r.push_back(u'\0');
  return r;
}

std::wstring w(std::u16string_view s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

DWORD CM_Get_Device_Interface_List_SizeW(std::uint32_t& largo, const Guid& clase) {
  largo = std::uint32_t(lista_completa(clase).size());
  return kCrSuccess;
}

DWORD CM_Get_Device_Interface_ListW(const Guid& clase, char16_t* buffer, std::uint32_t largo) {
  if (!buffer) return kCrInvalidPointer;
  const std::u16string l = lista_completa(clase);
  if (largo < l.size()) return kCrBufferSmall;
  std::copy(l.begin(), l.end(), buffer);
  return kCrSuccess;
}

DWORD CM_Get_Device_Interface_PropertyW(std::u16string_view interfaz, const DevPropKey& clave, DWORD& tipo,
                                        void* buffer, std::uint32_t& tam) {
  if (gestor().owns_interface(interfaz)) return gestor().interface_property(interfaz, clave, tipo, buffer, tam);
  const DEVPROPKEY k = clave_de(clave);
  DEVPROPTYPE t = 0;
  ULONG n = tam;
  const CONFIGRET c =
      ::CM_Get_Device_Interface_PropertyW(w(interfaz).c_str(), &k, &t, static_cast<PBYTE>(buffer), &n, 0);
  tipo = t;
  tam = n;
  return c;
}

DWORD CM_Locate_DevNodeW(DevInst& nodo, std::u16string_view instancia) {
  if (gestor().locate(nodo, instancia) == kCrSuccess) return kCrSuccess;
  std::wstring id = w(instancia);
  DEVINST d = 0;
  const CONFIGRET c = ::CM_Locate_DevNodeW(&d, id.data(), CM_LOCATE_DEVNODE_NORMAL);
  if (c == CR_SUCCESS) nodo = d;
  return c;
}

DWORD CM_Get_Parent(DevInst& padre, DevInst nodo) {
  if (gestor().owns_node(nodo)) return gestor().parent(padre, nodo);
  DEVINST p = 0;
  const CONFIGRET c = ::CM_Get_Parent(&p, nodo, 0);
  if (c == CR_SUCCESS) padre = p;
  return c;
}

DWORD CM_Get_DevNode_PropertyW(DevInst nodo, const DevPropKey& clave, DWORD& tipo, void* buffer, std::uint32_t& tam) {
  if (gestor().owns_node(nodo)) return gestor().node_property(nodo, clave, tipo, buffer, tam);
  const DEVPROPKEY k = clave_de(clave);
  DEVPROPTYPE t = 0;
  ULONG n = tam;
  const CONFIGRET c = ::CM_Get_DevNode_PropertyW(nodo, &k, &t, static_cast<PBYTE>(buffer), &n, 0);
  tipo = t;
  tam = n;
  return c;
}

}  // namespace win
