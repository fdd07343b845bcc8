#include "win/unidades.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "win/interno.h"
#include "win/interno_win32.h"

namespace win {

namespace {

std::optional<std::string> tipo_de(UINT t) {
  switch (t) {
    case DRIVE_FIXED:
      return "fijo";
    case DRIVE_REMOVABLE:
      return "extraible";
    case DRIVE_REMOTE:
      return "red";
    case DRIVE_CDROM:
      return "cdrom";
    case DRIVE_RAMDISK:
      return "ram";
    default:
      return std::nullopt;
  }
}

// The drive as the system reports it; what it cannot tell stays empty.
Unidad leer_unidad(char letra) {
  Unidad u;
  u.letra = letra;
  u.carpeta = std::string(1, letra) + ":\\";
  const std::wstring raiz = w32::ancho(u.carpeta);
  u.tipo = tipo_de(::GetDriveTypeW(raiz.c_str()));
  u.volumen = std::string("\\\\.\\") + letra + ":";
  wchar_t etiqueta[MAX_PATH + 1] = {}, sistema[MAX_PATH + 1] = {};
  ::DWORD serie = 0, largo = 0, banderas = 0;
  if (::GetVolumeInformationW(raiz.c_str(), etiqueta, MAX_PATH + 1, &serie, &largo, &banderas, sistema, MAX_PATH + 1)) {
    u.etiqueta = w32::utf8(etiqueta);
    u.serie = serie;
    u.sistema = w32::utf8(sistema);
  }
  // A subst drive's target is "\??\C:\folder"; a real volume's a device name.
  const std::wstring dispositivo = w32::ancho(std::string(1, letra) + ":");
  wchar_t destino[1024] = {};
  if (::QueryDosDeviceW(dispositivo.c_str(), destino, 1024) && std::wstring_view(destino).rfind(L"\\??\\", 0) == 0)
    u.subst = true;
  // The root as it stands now: an action on the drive reaches only this folder.
  w32::Handle h(::CreateFileW(raiz.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (h.valid() && ::GetFileInformationByHandle(h.get(), &info)) {
    u.carpeta_dispositivo = info.dwVolumeSerialNumber;
    u.carpeta_nodo = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    u.carpeta_enlace = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  }
  return u;
}

std::unique_ptr<std::vector<Unidad>> cargar() {
  auto r = std::make_unique<std::vector<Unidad>>();
  const ::DWORD bits = ::GetLogicalDrives();
  for (int i = 0; i < 26; ++i)
    if (bits & (1u << i)) r->push_back(leer_unidad(static_cast<char>('A' + i)));
  return r;
}

// Earlier maps stay alive: callers may hold references into them.
std::mutex& carga_mutex() {
  static std::mutex m;
  return m;
}
std::vector<std::unique_ptr<std::vector<Unidad>>>& versiones() {
  static std::vector<std::unique_ptr<std::vector<Unidad>>> v;
  return v;
}
std::atomic<const std::vector<Unidad>*> actual{nullptr};

}  // namespace

const std::vector<Unidad>& drive_map() {
  if (const auto* m = actual.load(std::memory_order_acquire)) return *m;
  std::lock_guard<std::mutex> g(carga_mutex());
  if (const auto* m = actual.load(std::memory_order_acquire)) return *m;
  versiones().push_back(cargar());
  actual.store(versiones().back().get(), std::memory_order_release);
  return *versiones().back();
}

void reload_drive_map() {
  std::lock_guard<std::mutex> g(carga_mutex());
  versiones().push_back(cargar());
  actual.store(versiones().back().get(), std::memory_order_release);
}

// The system's own drives: no map file to get wrong.
std::string drive_map_error() { return {}; }

std::uint32_t GetLogicalDrives() { return static_cast<std::uint32_t>(::GetLogicalDrives()); }

namespace interno {
unsigned long drive_device(char letra) {
  const Unidad* u = find_drive(letra);
  return u ? static_cast<unsigned long>(u->carpeta_dispositivo) : 0;
}
}  // namespace interno

}  // namespace win
