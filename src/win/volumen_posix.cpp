#include "win/volumen.h"
#include "win/volumen_interno.h"
#include "win/volumenes.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "win/archivos.h"
#include "win/costuras.h"
#include "win/discos_fisicos.h"
#include "win/rutas.h"
#include "win/unidades.h"
#include "win/usn.h"
#include "win/volumen_ntfs.h"

namespace win {
namespace {

constexpr std::uint64_t SECTOR = 512;

class DispositivoHost : public Dispositivo {
 public:
  // `sector`: the alignment unbuffered reads must keep; `descartar`: the
  // backing refused O_DIRECT, so each unbuffered read drops its pages after.
  DispositivoHost(int fd, bool sin_buffer, const Unidad* unidad, std::uint64_t sector = SECTOR, bool descartar = false)
      : fd_(fd), sin_buffer_(sin_buffer), sector_(sector ? sector : SECTOR), descartar_(descartar) {
    if (unidad) unidad_ = *unidad;
  }
  ~DispositivoHost() override { ::close(fd_); }

  CodigoError SetFilePointerEx(std::uint64_t desde) override {
    if (desde > std::uint64_t(INT64_MAX)) return kErrorInvalidParameter;
    posicion_ = desde;
    return kErrorSuccess;
  }

  Resultado<std::size_t> ReadFile(void* datos, std::size_t tam) override {
    if (sin_buffer_ && (posicion_ % sector_ || tam % sector_ || reinterpret_cast<std::uintptr_t>(datos) % sector_)) {
      return Resultado<std::size_t>::fallo(kErrorInvalidParameter);
    }
    if (descartar_) ::posix_fadvise(fd_, off_t(posicion_), off_t(tam), POSIX_FADV_DONTNEED);
    for (;;) {
      ssize_t n = ::pread(fd_, datos, tam, off_t(posicion_));
      if (n >= 0) {
        if (descartar_) ::posix_fadvise(fd_, off_t(posicion_), off_t(n), POSIX_FADV_DONTNEED);
        posicion_ += std::uint64_t(n);
        return std::size_t(n);
      }
      if (errno != EINTR) return Resultado<std::size_t>::fallo(error_from_errno(errno));
    }
  }

  CodigoError DeviceIoControl(DWORD codigo, const void* entrada, std::size_t tam_entrada, void* salida, std::size_t tam,
                              DWORD& devueltos) override {
    devueltos = 0;
    if (interno::ControlesDeImagen::handles(codigo)) {
      if (!unidad_ || !unidad_->volumen) return kErrorInvalidFunction;
      return controles_.answer(fd_, *unidad_->volumen, codigo, entrada, tam_entrada, salida, tam, devueltos);
    }
    if (codigo != kIoctlVolumeGetVolumeDiskExtents || !unidad_ || !unidad_->disco) {
      return kErrorInvalidFunction;
    }
    std::uint64_t largo = 0;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return error_from_errno(errno);
    if (S_ISBLK(st.st_mode)) {
      if (::ioctl(fd_, BLKGETSIZE64, &largo) != 0) return error_from_errno(errno);
    } else {
      largo = std::uint64_t(st.st_size);
    }
    std::string r = encode_volume_disk_extents({{unidad_->disco->numero, unidad_->disco->desplazamiento, largo}});
    if (tam < r.size()) return kErrorMoreData;
    std::memcpy(salida, r.data(), r.size());
    devueltos = DWORD(r.size());
    return kErrorSuccess;
  }

 private:
  int fd_;
  bool sin_buffer_;
  std::uint64_t sector_;
  bool descartar_;
  interno::ControlesDeImagen controles_;
  std::optional<Unidad> unidad_;
  std::uint64_t posicion_ = 0;
};

// "\\.\C:" -> the drive (physical drives are opened by abrir_disco).
struct Destino {
  std::string ruta;
  const Unidad* unidad = nullptr;  // for a volume
};

Resultado<Destino> resolver(std::string_view nombre) {
  constexpr std::string_view prefijo = "\\\\.\\";
  if (nombre.substr(0, prefijo.size()) != prefijo) return Resultado<Destino>::fallo(kErrorFileNotFound);
  std::string_view resto = nombre.substr(prefijo.size());
  if (resto.size() == 2 && resto[1] == ':') {
    const Unidad* u = find_drive(resto[0]);
    if (!u || !u->volumen) return Resultado<Destino>::fallo(kErrorFileNotFound);
    return Destino{*u->volumen, u};
  }
  return Resultado<Destino>::fallo(kErrorFileNotFound);
}

// A physical drive is any disk of the disk list; it answers the storage
// queries too. Read and write access is granted for those queries, the
// handle itself never writes.
Resultado<std::unique_ptr<Dispositivo>> abrir_disco(std::uint32_t numero, DWORD acceso, DWORD flags) {
  using R = Resultado<std::unique_ptr<Dispositivo>>;
  if (acceso & ~(kGenericRead | kGenericWrite)) return R::fallo(kErrorAccessDenied);
  auto d = find_physical_disk(numero);
  if (!d || d->respaldo.empty()) return R::fallo(kErrorFileNotFound);
  const bool sin_buffer = (flags & kFileFlagNoBuffering) != 0;
  bool descartar = false;
  int fd = -1;
  if (sin_buffer && (acceso & kGenericRead)) {
    // Unbuffered reads bypass the page cache; a backing that refuses
    // O_DIRECT (tmpfs, some FUSE files) drops its pages after every read.
    fd = ::open(d->respaldo.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT);
    if (fd < 0 && errno == EINVAL) descartar = true;
  }
  if (fd < 0) fd = ::open(d->respaldo.c_str(), O_RDONLY | O_CLOEXEC);
  // Without read access Windows opens the device for queries alone.
  if (fd < 0 && (errno == EACCES || errno == EPERM) && !(acceso & kGenericRead))
    fd = ::open(d->respaldo.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return R::fallo(error_from_errno(errno));
  std::uint64_t sector = d->sector_logico ? d->sector_logico : SECTOR;
  struct stat st {};
  int bloque = 0;
  if (::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode) && ::ioctl(fd, BLKSSZGET, &bloque) == 0 && bloque > 0)
    sector = std::uint64_t(bloque);  // the device's own logical sector
  return R(physical_drive_device(std::make_unique<DispositivoHost>(fd, sin_buffer, nullptr, sector, descartar),
                                 std::move(*d), acceso));
}

}  // namespace

Resultado<std::unique_ptr<Dispositivo>> interno::open_device(std::string_view nombre, DWORD acceso, DWORD flags) {
  using R = Resultado<std::unique_ptr<Dispositivo>>;
  if (auto n = physical_drive_number(nombre)) return abrir_disco(*n, acceso, flags);
  if (auto letra = drive_of_volume_name(nombre)) return open_volume_by_name(*letra, acceso, 0, flags);
  if (acceso & ~kGenericRead) return R::fallo(kErrorAccessDenied);
  // Opened for queries alone, a volume answers its disk's storage queries
  // and device number, as Windows passes them down to the disk.
  if (acceso == 0 && nombre.size() == 6 && nombre.substr(0, 4) == "\\\\.\\" && nombre[5] == ':') {
    if (const Unidad* u = find_drive(nombre[4]))
      if (auto en = volume_disk_of_drive(*u)) return abrir_disco(en->numero, 0, flags);
  }
  auto destino = resolver(nombre);
  if (!destino) return R::fallo(destino.error());
  int fd = ::open(destino->ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return R::fallo(error_from_errno(errno));
  return R(std::make_unique<DispositivoHost>(fd, (flags & kFileFlagNoBuffering) != 0, destino->unidad));
}

namespace {

std::optional<std::string> sistema_del_montaje(const std::string& carpeta) {
  std::ifstream f("/proc/self/mountinfo");
  std::string linea, mejor_tipo;
  std::size_t mejor = 0;
  while (std::getline(f, linea)) {
    std::istringstream in(linea);
    std::string id, padre, dev, raiz, punto, campo;
    in >> id >> padre >> dev >> raiz >> punto;
    while (in >> campo && campo != "-") {}
    std::string tipo;
    in >> tipo;
    bool dentro =
        carpeta == punto || punto == "/" ||
        (carpeta.size() > punto.size() && carpeta.compare(0, punto.size(), punto) == 0 && carpeta[punto.size()] == '/');
    if (dentro && punto.size() >= mejor) {
      mejor = punto.size();
      mejor_tipo = tipo;
    }
  }
  if (mejor_tipo.empty()) return std::nullopt;
  return mejor_tipo;
}

}  // namespace

Resultado<std::string> volume_file_system_name(std::string_view raiz) {
  if (raiz.empty()) return Resultado<std::string>::fallo(kErrorInvalidDrive);
  const Unidad* u = find_drive(raiz[0]);
  if (!u) return Resultado<std::string>::fallo(kErrorInvalidDrive);
  if (u->sistema) return *u->sistema;
  if (u->volumen) {
    if (auto s = interno::file_system_of_boot_sector(*u->volumen)) return *s;
  }
  if (auto s = sistema_del_montaje(u->carpeta)) return *s;
  return Resultado<std::string>::fallo(kErrorNotReady);
}

}  // namespace win
