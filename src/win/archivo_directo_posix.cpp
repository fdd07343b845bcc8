#include "win/archivo_directo.h"

#include <fcntl.h>
#include <liburing.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "win/archivos.h"
#include "win/costuras.h"
#include "win/interno.h"
#include "win/rutas.h"

namespace win {

namespace {

constexpr unsigned kProfundidad = 16;  // 8 transfers and their cancels
constexpr long kTmpfsMagic = 0x01021994;
constexpr long kRamfsMagic = 0x858458f6;

}  // namespace

// ---- aligned memory ----

void* VirtualAlloc(std::size_t tam) {
  if (tam == 0 || interno::virtual_alloc_fails()) return nullptr;
  void* p = nullptr;
  if (::posix_memalign(&p, 4096, tam) != 0) return nullptr;
  std::memset(p, 0, tam);
  return p;
}
void VirtualFree(void* p) { std::free(p); }

// ---- the file ----

struct ArchivoDirecto::Anillo {
  io_uring ring{};
  bool listo = false;
  ~Anillo() {
    if (listo) io_uring_queue_exit(&ring);
  }
};

ArchivoDirecto::ArchivoDirecto(ArchivoDirecto&& o) noexcept { *this = std::move(o); }
ArchivoDirecto& ArchivoDirecto::operator=(ArchivoDirecto&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = std::exchange(o.fd_, -1);
    carpeta_ = std::exchange(o.carpeta_, -1);
    nombre_ = std::move(o.nombre_);
    borrar_al_cerrar_ = std::exchange(o.borrar_al_cerrar_, false);
    posicion_ = o.posicion_;
    anillo_ = std::move(o.anillo_);
    en_vuelo_ = std::move(o.en_vuelo_);
  }
  return *this;
}
ArchivoDirecto::~ArchivoDirecto() { close(); }

Resultado<ArchivoDirecto> ArchivoDirecto::CreateFileW(std::string_view ruta, DWORD acceso, DWORD disposicion,
                                                      DWORD flags) {
  using R = Resultado<ArchivoDirecto>;
  if (!(flags & kFileFlagNoBuffering) || !(flags & kFileFlagOverlapped)) return R::fallo(kErrorInvalidParameter);
  auto host = host_path(ruta);
  if (!host || host->empty() || host->back() == '/') return R::fallo(kErrorPathNotFound);
  const auto barra = host->rfind('/');
  const std::string carpeta = barra == 0 ? "/" : host->substr(0, barra);
  const std::string nombre = host->substr(barra + 1);
  const bool lee = acceso & kGenericRead, escribe = acceso & kGenericWrite;
  int modo = escribe ? (lee ? O_RDWR : O_WRONLY) : O_RDONLY;
  switch (disposicion) {
    case kCreateNew:
      modo |= O_CREAT | O_EXCL;
      break;
    case kCreateAlways:
      modo |= O_CREAT | O_TRUNC;
      break;
    case kOpenExisting:
      break;
    case kOpenAlways:
      modo |= O_CREAT;
      break;
    default:
      return R::fallo(kErrorInvalidParameter);
  }
  if ((modo & O_TRUNC) && !escribe) return R::fallo(kErrorInvalidParameter);
  if (DWORD f = interno::injected_failure(pruebas::Operacion::abrir)) return R::fallo(f);
  ArchivoDirecto a;
  a.carpeta_ = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (a.carpeta_ < 0) {
    const int e = errno;
    return R::fallo(e == ENOENT || e == ELOOP || e == ENOTDIR ? kErrorPathNotFound : error_from_errno(e));
  }
  // tmpfs takes O_DIRECT since Linux 6.6 and serves it from memory: the same
  // refusal as where the kernel itself answers EINVAL.
  struct statfs fs {};
  if (::fstatfs(a.carpeta_, &fs) == 0 && (fs.f_type == kTmpfsMagic || fs.f_type == kRamfsMagic))
    return R::fallo(kErrorInvalidParameter);
  modo |= O_DIRECT | O_NOFOLLOW | O_CLOEXEC;
  if (flags & kFileFlagWriteThrough) modo |= O_DSYNC;
  const bool borrar = (flags & kFileFlagDeleteOnClose) != 0;
  bool sin_nombre = false;
  // A new file deleted on close needs no name at all: unnamed, a killed
  // process leaves nothing behind. The name it would have had is taken as
  // Windows would (CREATE_NEW fails on it, CREATE_ALWAYS replaces it).
  if (borrar && escribe && (disposicion == kCreateNew || disposicion == kCreateAlways)) {
    struct stat st {};
    const bool existe = ::fstatat(a.carpeta_, nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (existe && disposicion == kCreateNew) return R::fallo(kErrorFileExists);
    if (!existe || S_ISREG(st.st_mode)) {
      a.fd_ = ::openat(a.carpeta_, ".", (modo & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_TMPFILE, 0666);
      sin_nombre = a.fd_ >= 0;
      if (sin_nombre && existe) ::unlinkat(a.carpeta_, nombre.c_str(), 0);
    }
  }
  if (!sin_nombre) a.fd_ = ::openat(a.carpeta_, nombre.c_str(), modo, 0666);
  if (a.fd_ < 0) {
    const int e = errno;
    return R::fallo(e == EEXIST ? kErrorFileExists : interno::error_for_path(e, *host));
  }
  a.nombre_ = nombre;
  a.borrar_al_cerrar_ = borrar && !sin_nombre;
  if (flags & kFileAttributeHidden) {
    const std::string v = std::to_string(kFileAttributeHidden);
    (void)::fsetxattr(a.fd_, "user.quorvane.atributos", v.data(), v.size(), 0);
  }
  a.anillo_ = std::make_unique<Anillo>();
  if (int r = io_uring_queue_init(kProfundidad, &a.anillo_->ring, 0); r < 0) return R::fallo(error_from_errno(-r));
  a.anillo_->listo = true;
  return R(std::move(a));
}

CodigoError ArchivoDirecto::SetEndOfFile() {
  if (fd_ < 0) return kErrorInvalidHandle;
  if (::ftruncate(fd_, static_cast<off_t>(posicion_)) != 0) return error_from_errno(errno);
  return kErrorSuccess;
}

CodigoError ArchivoDirecto::lanzar(bool escribir, void* datos, DWORD tam, OVERLAPPED& ov) {
  io_uring_sqe* sqe = io_uring_get_sqe(&anillo_->ring);
  if (!sqe) {
    if (CodigoError r = recoger(false); r != kErrorSuccess) return r;
    sqe = io_uring_get_sqe(&anillo_->ring);
    if (!sqe) return kErrorNoSystemResources;
  }
  if (escribir) io_uring_prep_write(sqe, fd_, datos, tam, ov.Offset);
  else io_uring_prep_read(sqe, fd_, datos, tam, ov.Offset);
  io_uring_sqe_set_data(sqe, &ov);
  const int r = io_uring_submit(&anillo_->ring);
  if (r < 0) return error_from_errno(-r);
  ov.en_curso = true;
  en_vuelo_.push_back(&ov);
  return kErrorIoPending;
}

// Takes the completions that are there (or waits for one) and files each one
// in its OVERLAPPED; a cancel's own completion carries no OVERLAPPED.
CodigoError ArchivoDirecto::recoger(bool esperar) {
  io_uring_cqe* cqe = nullptr;
  int r = esperar ? io_uring_wait_cqe(&anillo_->ring, &cqe) : io_uring_peek_cqe(&anillo_->ring, &cqe);
  while (r == -EINTR && esperar) r = io_uring_wait_cqe(&anillo_->ring, &cqe);
  if (r == -EAGAIN && !esperar) return kErrorSuccess;
  if (r < 0) return error_from_errno(-r);
  while (cqe) {
    auto* ov = static_cast<OVERLAPPED*>(io_uring_cqe_get_data(cqe));
    const int res = cqe->res;
    io_uring_cqe_seen(&anillo_->ring, cqe);
    if (ov) {
      ov->en_curso = false;
      if (res >= 0) ov->transferidos = DWORD(res);
      else ov->error = res == -ECANCELED || res == -EINTR ? kErrorOperationAborted : error_from_errno(-res);
      en_vuelo_.erase(std::remove(en_vuelo_.begin(), en_vuelo_.end(), ov), en_vuelo_.end());
      if (ov->hEvent) ov->hEvent->SetEvent();
    }
    cqe = nullptr;
    if (io_uring_peek_cqe(&anillo_->ring, &cqe) != 0) break;
  }
  return kErrorSuccess;
}

CodigoError ArchivoDirecto::CancelIoEx(OVERLAPPED* ov) {
  if (fd_ < 0) return kErrorInvalidHandle;
  std::vector<OVERLAPPED*> objetivo;
  if (ov) {
    if (!ov->en_curso) return kErrorNotFound;
    objetivo.push_back(ov);
  } else {
    objetivo = en_vuelo_;
  }
  if (objetivo.empty()) return kErrorNotFound;
  for (OVERLAPPED* o : objetivo) {
    io_uring_sqe* sqe = io_uring_get_sqe(&anillo_->ring);
    if (!sqe) {
      io_uring_submit(&anillo_->ring);
      sqe = io_uring_get_sqe(&anillo_->ring);
      if (!sqe) return kErrorNoSystemResources;
    }
    io_uring_prep_cancel(sqe, o, 0);
    io_uring_sqe_set_data(sqe, nullptr);
  }
  const int r = io_uring_submit(&anillo_->ring);
  return r < 0 ? error_from_errno(-r) : kErrorSuccess;
}

CodigoError ArchivoDirecto::close() {
  if (fd_ < 0) {
    if (carpeta_ >= 0) ::close(std::exchange(carpeta_, -1));
    anillo_.reset();
    return kErrorSuccess;
  }
  esperar_en_vuelo();
  anillo_.reset();
  CodigoError r = kErrorSuccess;
  if (borrar_al_cerrar_) {
    // Only the file this handle made goes: the name may have been replaced.
    struct stat propio {
    }, nombre{};
    if (::fstat(fd_, &propio) == 0 && ::fstatat(carpeta_, nombre_.c_str(), &nombre, AT_SYMLINK_NOFOLLOW) == 0 &&
        propio.st_dev == nombre.st_dev && propio.st_ino == nombre.st_ino)
      ::unlinkat(carpeta_, nombre_.c_str(), 0);
  }
  if (::close(std::exchange(fd_, -1)) != 0) r = error_from_errno(errno);
  ::close(std::exchange(carpeta_, -1));
  return r;
}

}  // namespace win
