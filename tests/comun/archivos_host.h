#pragma once
// A test's own fixture steps on host paths (folders, links, times, the
// read-only mark), on either system: POSIX calls on Linux, the layer's Win32
// calls on Windows, where a host path is a Windows path.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#ifdef _WIN32
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/interno_win32.h"
#else
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace prueba {

// What lstat/stat say of an item that the tests look at.
struct Estado {
  std::uint64_t tam = 0;
  std::int64_t escrito = 0;  // seconds since 1970
  std::uint32_t enlaces = 1;
  std::uint64_t id = 0;
  bool carpeta = false;
  bool enlace = false;
  bool solo_lectura = false;
};

#ifdef _WIN32
inline std::optional<Estado> estado(const std::string& h, bool seguir_enlaces = true) {
  const auto i = win::GetFileInformation(h, seguir_enlaces);
  if (!i) return std::nullopt;
  Estado e;
  e.tam = i->tam;
  e.escrito = static_cast<std::int64_t>((i->escrito - win::kFiletimeUnixEpoch) / 10000000);
  e.enlaces = i->enlaces;
  e.id = i->id_archivo;
  e.carpeta = (i->atributos & win::kFileAttributeDirectory) != 0;
  e.enlace = win::is_link(*i);
  e.solo_lectura = (i->atributos & win::kFileAttributeReadonly) != 0;
  return e;
}
inline bool crear_carpeta(const std::string& h) { return win::CreateDirectoryW(h) == 0; }
inline bool enlace_duro(const std::string& existente, const std::string& nuevo) {
  return win::CreateHardLinkW(nuevo, existente) == 0;
}
inline bool enlace_simbolico(const std::string& destino, const std::string& enlace) {
  return win::CreateSymbolicLinkW(enlace, destino) == 0;
}
inline std::optional<std::string> destino_de_enlace(const std::string& h) {
  auto r = win::read_link_target(h);
  if (!r) return std::nullopt;
  return *r;
}
inline bool borrar(const std::string& h) { return win::DeleteFileW(h) == 0; }
// The last-write time, in whole seconds since 1970.
inline bool poner_escrito(const std::string& h, std::int64_t segundos) {
  auto f = win::Archivo::CreateFileW(h, win::kGenericWrite, win::kOpenExisting, win::kFileFlagBackupSemantics);
  if (!f) return false;
  return f->SetFileTime(win::kFiletimeUnixEpoch + static_cast<win::FileTime>(segundos) * 10000000) == 0;
}
inline bool solo_lectura(const std::string& h, bool si) {
  const auto a = win::GetFileAttributesW(h);
  if (!a) return false;
  const win::DWORD n = si ? (*a | win::kFileAttributeReadonly) : (*a & ~win::kFileAttributeReadonly);
  return win::SetFileAttributesW(h, n == 0 ? win::kFileAttributeNormal : n) == 0;
}
// `datos` written over the file from `desde` (pwrite), its size unchanged below.
inline bool escribir_en(const std::string& h, std::uint64_t desde, const std::string& datos) {
  auto f = win::Archivo::CreateFileW(h, win::kGenericWrite, win::kOpenExisting);
  if (!f || f->SetFilePointerEx(desde) != 0) return false;
  return f->write_all(datos) == 0;
}
#else
inline std::optional<Estado> estado(const std::string& h, bool seguir_enlaces = true) {
  struct stat st {};
  if ((seguir_enlaces ? ::stat(h.c_str(), &st) : ::lstat(h.c_str(), &st)) != 0) return std::nullopt;
  Estado e;
  e.tam = static_cast<std::uint64_t>(st.st_size);
  e.escrito = st.st_mtim.tv_sec;
  e.enlaces = static_cast<std::uint32_t>(st.st_nlink);
  e.id = st.st_ino;
  e.carpeta = S_ISDIR(st.st_mode);
  e.enlace = S_ISLNK(st.st_mode);
  e.solo_lectura = (st.st_mode & 0222) == 0;
  return e;
}
inline bool crear_carpeta(const std::string& h) { return ::mkdir(h.c_str(), 0755) == 0; }
inline bool enlace_duro(const std::string& existente, const std::string& nuevo) {
  return ::link(existente.c_str(), nuevo.c_str()) == 0;
}
inline bool enlace_simbolico(const std::string& destino, const std::string& enlace) {
  return ::symlink(destino.c_str(), enlace.c_str()) == 0;
}
inline std::optional<std::string> destino_de_enlace(const std::string& h) {
  char b[4096];
  const ssize_t n = ::readlink(h.c_str(), b, sizeof b);
  if (n <= 0) return std::nullopt;
  return std::string(b, static_cast<std::size_t>(n));
}
inline bool borrar(const std::string& h) { return ::unlink(h.c_str()) == 0; }
inline bool poner_escrito(const std::string& h, std::int64_t segundos) {
  const timespec t[2] = {{segundos, 0}, {segundos, 0}};
  return ::utimensat(AT_FDCWD, h.c_str(), t, 0) == 0;
}
inline bool solo_lectura(const std::string& h, bool si) { return ::chmod(h.c_str(), si ? 0444 : 0644) == 0; }
inline bool escribir_en(const std::string& h, std::uint64_t desde, const std::string& datos) {
  const int fd = ::open(h.c_str(), O_WRONLY);
  if (fd < 0) return false;
  const bool bien =
      ::pwrite(fd, datos.data(), datos.size(), static_cast<off_t>(desde)) == static_cast<ssize_t>(datos.size());
  ::close(fd);
  return bien;
}
#endif

// While it lives the file cannot be read: mode 0 on Linux, which root reads
// all the same (`se_lee_igual`), held open without sharing on Windows.
class Ilegible {
 public:
  explicit Ilegible(const std::string& h) : h_(h) {
#ifdef _WIN32
    manejador_ = ::CreateFileW(win::w32::ancho(h).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
#else
    ::chmod(h.c_str(), 0);
#endif
  }
  ~Ilegible() {
#ifdef _WIN32
    if (manejador_ != INVALID_HANDLE_VALUE) ::CloseHandle(manejador_);
#else
    ::chmod(h_.c_str(), 0644);
#endif
  }
  Ilegible(const Ilegible&) = delete;
  Ilegible& operator=(const Ilegible&) = delete;
#ifdef _WIN32
  bool se_lee_igual() const { return manejador_ == INVALID_HANDLE_VALUE; }
#else
  bool se_lee_igual() const { return ::geteuid() == 0; }
#endif

 private:
  std::string h_;
#ifdef _WIN32
  HANDLE manejador_ = INVALID_HANDLE_VALUE;
#endif
};

// While it lives another opener holds the file, as a virtual machine holds
// its disk image: an open file description's read lock on Linux, an open
// handle on Windows (an open without sharing then fails on either).
class Retenido {
 public:
  explicit Retenido(const std::string& h) {
#ifdef _WIN32
    manejador_ = ::CreateFileW(win::w32::ancho(h).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ok_ = manejador_ != INVALID_HANDLE_VALUE;
#else
    fd_ = ::open(h.c_str(), O_RDONLY);
    struct flock l {};
    l.l_type = F_RDLCK;
    ok_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &l) == 0;
#endif
  }
  ~Retenido() {
#ifdef _WIN32
    if (manejador_ != INVALID_HANDLE_VALUE) ::CloseHandle(manejador_);
#else
    if (fd_ >= 0) ::close(fd_);
#endif
  }
  Retenido(const Retenido&) = delete;
  Retenido& operator=(const Retenido&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
#ifdef _WIN32
  HANDLE manejador_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
};

// A small volume of its own mounted on an empty folder (tmpfs, root only);
// false where none can be made, Windows among them (Wine has no
// SetVolumeMountPointW). desmontar undoes it.
#ifdef _WIN32
inline bool montar_volumen(const std::string&) { return false; }
inline void desmontar(const std::string&) {}
#else
inline bool montar_volumen(const std::string& h) { return ::mount("quorvane", h.c_str(), "tmpfs", 0, "size=1m") == 0; }
inline void desmontar(const std::string& h) { ::umount(h.c_str()); }
#endif

// The stand-in Windows tool put at `h` (its folders made), answering to that
// file's name: on Linux a link to `destino` (the build's one program by
// default); on Windows a copy of the build's quorvane-herramienta.exe beside
// this test program, since Wine makes no link a test can count on.
#ifdef QUORVANE_BIN_DIR
inline bool poner_herramienta(const std::string& h,
                              const std::string& destino = std::string(QUORVANE_BIN_DIR) + "/quorvane-herramienta") {
  std::error_code e;
  std::filesystem::create_directories(std::filesystem::path(h).parent_path(), e);
#ifdef _WIN32
  (void)destino;
  const auto exe = win::executable_path();
  if (!exe) return false;
  const std::string herramienta = exe->substr(0, exe->find_last_of('\\') + 1) + "quorvane-herramienta.exe";
  std::string a = h;
  for (char& c : a)
    if (c == '/') c = '\\';
  // The system's own call: the program lies outside any drive map a test set.
  return ::CopyFileW(win::w32::ancho(herramienta).c_str(), win::w32::ancho(a).c_str(), FALSE) != 0;
#else
  std::filesystem::create_symlink(destino, h, e);
  return !e;
#endif
}
#endif

// Exists, a link itself not followed (lstat).
inline bool existe_sin_seguir(const std::string& h) { return estado(h, false).has_value(); }

}  // namespace prueba
