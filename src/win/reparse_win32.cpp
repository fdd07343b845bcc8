#include "win/interno_win32.h"
#include "win/reparse.h"
#include "win/ruta_windows.h"
#include "win/unidades_win32.h"

namespace win {
namespace {

// A substitute "\??\X:\..." taken through the drive map one way or the other,
// its final "\" kept.
std::optional<std::string> sustituto_por_el_mapa(const std::string& sustituto, bool adentro) {
  std::string ruta(trim_trailing_backslashes_keep_root(std::string_view(sustituto).substr(4)));
  auto r = adentro ? w32::ruta_del_mapa(ruta) : w32::ruta_fuera_del_mapa(ruta);
  if (!r) return std::nullopt;
  return "\\??\\" + *r + (r->back() == '\\' ? "" : "\\");
}

}  // namespace

CodigoError DeviceIoControl(const Archivo& carpeta, DWORD codigo, std::string_view entrada, std::string* salida) {
  const int fd = carpeta.descriptor_for_layer();
  if (fd < 0) return kErrorInvalidHandle;
  const ::HANDLE h = w32::de_descriptor(fd);
  ::DWORD n = 0;
  if (codigo == kFsctlGetReparsePoint) {
    if (!salida) return kErrorInvalidParameter;
    std::string b(kMaximumReparseDataBufferSize, '\0');
    if (!::DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, b.data(), static_cast<::DWORD>(b.size()), &n,
                           nullptr))
      return w32::ultimo_error();
    b.resize(n);
    // Only a junction answers here; a symbolic link is another tag.
    auto nombres = interno::mount_point_names(b);
    if (!nombres) return kErrorNotAReparsePoint;
    if (w32::mapa_de_archivo()) {
      auto fuera = sustituto_por_el_mapa(nombres->sustituto, false);
      if (!fuera) return kErrorNotAReparsePoint;
      b = interno::mount_point_buffer(*fuera, nombres->impreso);
    }
    *salida = std::move(b);
    return kErrorSuccess;
  }
  if (codigo != kFsctlSetReparsePoint) return kErrorInvalidFunction;
  // Checked here as NTFS checks it, so both systems refuse the same buffers.
  auto nombres = interno::mount_point_names(entrada);
  if (!nombres) return nombres.error();
  std::string b(entrada);
  if (w32::mapa_de_archivo()) {
    auto adentro = sustituto_por_el_mapa(nombres->sustituto, true);
    if (!adentro) return kErrorNotSupported;  // a drive the map lacks has no folder to name
    b = interno::mount_point_buffer(*adentro, nombres->impreso);
  }
  if (!::DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, b.data(), static_cast<::DWORD>(b.size()), nullptr, 0, &n, nullptr))
    return w32::ultimo_error();
  return kErrorSuccess;
}

}  // namespace win
