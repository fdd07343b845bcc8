#include "win/volumen.h"

#include <cstring>
#include <optional>

#include "win/discos_fisicos.h"
#include "win/discos_fisicos_interno.h"
#include "win/interno.h"
#include "win/interno_win32.h"
#include "win/lectura_en.h"
#include "win/unidades.h"
#include "win/volumen_interno.h"

namespace win {
namespace {

constexpr std::uint64_t kSector = 512;

// A device HANDLE: a live volume or disk (its controls are the system's), or
// the image file a drive map's "volumen" names, which answers the NTFS and
// journal controls from its own bytes as the Linux side does.
class DispositivoWin32 : public Dispositivo {
 public:
  DispositivoWin32(w32::Handle h, bool sin_buffer, std::optional<Unidad> imagen)
      : h_(std::move(h)), sin_buffer_(sin_buffer), imagen_(std::move(imagen)) {}

  CodigoError SetFilePointerEx(std::uint64_t desde) override {
    if (desde > std::uint64_t(INT64_MAX)) return kErrorInvalidParameter;
    posicion_ = desde;
    return kErrorSuccess;
  }

  Resultado<std::size_t> ReadFile(void* datos, std::size_t tam) override {
    // The system checks a device's alignment itself; an image file keeps the same rule.
    if (imagen_ && sin_buffer_ &&
        (posicion_ % kSector || tam % kSector || reinterpret_cast<std::uintptr_t>(datos) % kSector))
      return Resultado<std::size_t>::fallo(kErrorInvalidParameter);
    auto n = interno::read_at(w32::a_descriptor(h_.get()), datos, tam, posicion_);
    if (n) posicion_ += *n;
    return n;
  }

  CodigoError DeviceIoControl(DWORD codigo, const void* entrada, std::size_t tam_entrada, void* salida, std::size_t tam,
                              DWORD& devueltos) override {
    devueltos = 0;
    if (imagen_) return de_la_imagen(codigo, entrada, tam_entrada, salida, tam, devueltos);
    ::DWORD n = 0;
    const BOOL bien = ::DeviceIoControl(h_.get(), codigo, const_cast<void*>(entrada), static_cast<::DWORD>(tam_entrada),
                                        salida, static_cast<::DWORD>(tam), &n, nullptr);
    devueltos = n;
    return bien ? kErrorSuccess : w32::ultimo_error();
  }

 private:
  CodigoError de_la_imagen(DWORD codigo, const void* entrada, std::size_t tam_entrada, void* salida, std::size_t tam,
                           DWORD& devueltos) {
    const int fd = w32::a_descriptor(h_.get());
    if (!imagen_->volumen) return kErrorInvalidFunction;
    if (interno::ControlesDeImagen::handles(codigo))
      return controles_.answer(fd, *imagen_->volumen, codigo, entrada, tam_entrada, salida, tam, devueltos);
    if (codigo != kIoctlVolumeGetVolumeDiskExtents || !imagen_->disco) return kErrorInvalidFunction;
    LARGE_INTEGER largo{};
    if (!::GetFileSizeEx(h_.get(), &largo)) return w32::ultimo_error();
    const std::string r = encode_volume_disk_extents(
        {{imagen_->disco->numero, imagen_->disco->desplazamiento, static_cast<std::uint64_t>(largo.QuadPart)}});
    if (tam < r.size()) return kErrorMoreData;
    std::memcpy(salida, r.data(), r.size());
    devueltos = DWORD(r.size());
    return kErrorSuccess;
  }

  w32::Handle h_;
  bool sin_buffer_;
  std::optional<Unidad> imagen_;
  interno::ControlesDeImagen controles_;
  std::uint64_t posicion_ = 0;
};

bool es_dispositivo(std::string_view nombre) {
  return nombre.rfind("\\\\.\\", 0) == 0 || nombre.rfind("\\\\?\\", 0) == 0;
}

// "\\.\X:" of a drive the map gives: the image file of its "volumen", or the
// live volume that name stands for.
const Unidad* unidad_de(std::string_view nombre) {
  if (nombre.size() != 6 || nombre.substr(0, 4) != "\\\\.\\" || nombre[5] != ':') return nullptr;
  return find_drive(nombre[4]);
}

// A physical drive is any disk of the disk list: a live disk of the system
// answers its own controls; an image file answers the storage queries of
// the shared test double, as on the Linux side. Never written: an image is
// opened for reading whatever the caller asked.
Resultado<std::unique_ptr<Dispositivo>> abrir_disco(std::uint32_t numero, DWORD acceso, DWORD flags) {
  using R = Resultado<std::unique_ptr<Dispositivo>>;
  if (acceso & ~(kGenericRead | kGenericWrite)) return R::fallo(kErrorAccessDenied);
  auto d = find_physical_disk(numero);
  if (!d || d->respaldo.empty()) return R::fallo(kErrorFileNotFound);
  const bool sin_buffer = (flags & kFileFlagNoBuffering) != 0;
  if (es_dispositivo(d->respaldo)) {
    auto k = physical_drive_number(d->respaldo);
    w32::Handle h(::CreateFileW(w32::ancho(d->respaldo).c_str(), acceso, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, sin_buffer ? FILE_FLAG_NO_BUFFERING : 0, nullptr));
    if (!h.valid()) return R::fallo(w32::ultimo_error());
    auto vivo = std::make_unique<DispositivoWin32>(std::move(h), sin_buffer, std::nullopt);
    return R(interno::live_drive_device(std::move(vivo), numero, k.value_or(numero)));
  }
  auto larga = w32::ruta_larga_host(d->respaldo);
  if (!larga) return R::fallo(kErrorFileNotFound);
  w32::Handle h(::CreateFileW(larga->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  // Without read access Windows opens the device for queries alone.
  if (!h.valid() && ::GetLastError() == ERROR_ACCESS_DENIED && !(acceso & kGenericRead))
    h = w32::Handle(::CreateFileW(larga->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return R::fallo(w32::ultimo_error());
  auto imagen = std::make_unique<DispositivoWin32>(std::move(h), sin_buffer, Unidad{});
  return R(physical_drive_device(std::move(imagen), std::move(*d), acceso));
}

}  // namespace

Resultado<std::unique_ptr<Dispositivo>> interno::open_device(std::string_view nombre, DWORD acceso, DWORD flags) {
  using R = Resultado<std::unique_ptr<Dispositivo>>;
  if (auto n = physical_drive_number(nombre)) return abrir_disco(*n, acceso, flags);
  // Never written: read access on a volume.
  if (acceso & ~kGenericRead) return R::fallo(kErrorAccessDenied);
  const bool sin_buffer = (flags & kFileFlagNoBuffering) != 0;
  std::string destino(nombre);
  std::optional<Unidad> imagen;
  if (const Unidad* u = unidad_de(nombre); u && u->volumen) {
    if (!es_dispositivo(*u->volumen)) {
      // Opened for queries alone, a volume image answers its disk's storage
      // queries and device number, as Windows passes them down to the disk.
      if (acceso == 0)
        if (auto en = volume_disk_of_drive(*u)) return abrir_disco(en->numero, 0, flags);
      imagen = *u;
    }
    destino = *u->volumen;
  }
  std::wstring ruta;
  if (imagen) {
    auto larga = w32::ruta_larga_host(destino);
    if (!larga) return R::fallo(kErrorFileNotFound);
    ruta = *larga;
  } else {
    ruta = w32::ancho(destino);
  }
  // An image file is read through the cache; the unbuffered rule is kept by hand.
  const ::DWORD banderas = imagen ? FILE_ATTRIBUTE_NORMAL : (sin_buffer ? FILE_FLAG_NO_BUFFERING : 0);
  w32::Handle h(::CreateFileW(ruta.c_str(), acceso, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              banderas, nullptr));
  if (!h.valid()) return R::fallo(w32::ultimo_error());
  return R(std::make_unique<DispositivoWin32>(std::move(h), sin_buffer, std::move(imagen)));
}

Resultado<std::string> volume_file_system_name(std::string_view raiz) {
  if (raiz.empty()) return Resultado<std::string>::fallo(kErrorInvalidDrive);
  const Unidad* u = find_drive(raiz[0]);
  if (!u) return Resultado<std::string>::fallo(kErrorInvalidDrive);
  if (u->sistema) return *u->sistema;
  if (u->volumen && !es_dispositivo(*u->volumen)) {
    if (auto s = interno::file_system_of_boot_sector(*u->volumen)) return *s;
  }
  wchar_t sistema[MAX_PATH + 1] = {};
  if (!::GetVolumeInformationW(w32::ancho(std::string(1, u->letra) + ":\\").c_str(), nullptr, 0, nullptr, nullptr,
                               nullptr, sistema, MAX_PATH + 1))
    return Resultado<std::string>::fallo(kErrorNotReady);
  return w32::utf8(sistema);
}

}  // namespace win
