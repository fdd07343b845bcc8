// The registry on Linux: the store file is all there is, a host file read
// and written with the host's calls.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "win/entorno.h"
#include "win/errores.h"
#include "win/registro_lado.h"

namespace win::registro_lado {

namespace {

// Keeps the registry's store as one host file and offers what a caller needs to read, replace and
// lock it. A stamp made of device, inode, size and modification time in nanoseconds tells versions
// apart; sello and leer build it the same way, so their results can be compared. A change needs
// the folders first, then a Cerrojo held while the text is read and replaced.
Sello sello_de(const struct stat& st) {
  return {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size),
          static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000 + static_cast<std::uint64_t>(st.st_mtim.tv_nsec)};
}

}  // namespace

Resultado<Sello> sello(const std::string& ruta) {
  struct stat st {};
  if (::stat(ruta.c_str(), &st) == 0) return sello_de(st);
  // A missing file is an answer here, a stamp with existe false, whereas leer reports it as an
  // error.
  if (errno == ENOENT) return Sello{};
  return Resultado<Sello>::fallo(error_from_errno(errno));
}

CodigoError leer(const std::string& ruta, std::string& texto, Sello& sello) {
  int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return error_from_errno(errno);
  // Taken from the open descriptor, so a rename over the path meanwhile cannot pair this text with
  // another file's stamp.
  struct stat st {};
  ::fstat(fd, &st);
  char bloque[65536];
  for (;;) {
    ssize_t n = ::read(fd, bloque, sizeof bloque);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      DWORD e = error_from_errno(errno);
      ::close(fd);
      return e;
    }
    if (n == 0) break;
    texto.append(bloque, static_cast<std::size_t>(n));
  }
  ::close(fd);
  sello = sello_de(st);
  return kErrorSuccess;
}

CodigoError reemplazar(const std::string& ruta, const std::string& texto) {
  // Beside the target, so the rename stays within one file system; the process id keeps two
  // processes off the same temporary file.
  const std::string temporal = ruta + "." + std::to_string(::getpid()) + ".tmp";
  int fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return error_from_errno(errno);
  std::size_t hecho = 0;
  // write may take fewer bytes than asked, so each turn goes on from hecho.
  while (hecho < texto.size()) {
    ssize_t n = ::write(fd, texto.data() + hecho, texto.size() - hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      DWORD e = n < 0 ? error_from_errno(errno) : kErrorWriteFault;
      ::close(fd);
      ::unlink(temporal.c_str());
      return e;
    }
    hecho += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporal.c_str(), ruta.c_str()) != 0) {
    DWORD e = error_from_errno(errno);
    ::unlink(temporal.c_str());
    return e;
  }
  return kErrorSuccess;
}

CodigoError crear_carpetas(const std::string& ruta) {
  // Starting at 1 skips the leading slash: "/a/b/f.json" makes "/a", then "/a/b", and leaves the
  // file name alone.
  for (std::size_t i = 1; (i = ruta.find('/', i)) != std::string::npos; ++i) {
    const std::string parte = ruta.substr(0, i);
    if (::mkdir(parte.c_str(), 0700) != 0 && errno != EEXIST) return error_from_errno(errno);
  }
  return kErrorSuccess;
}

bool existe(const std::string& ruta) { return ::access(ruta.c_str(), F_OK) == 0; }

CodigoError renombrar(const std::string& desde, const std::string& hacia) {
  return ::rename(desde.c_str(), hacia.c_str()) == 0 ? kErrorSuccess : error_from_errno(errno);
}

Cerrojo::Cerrojo(const std::string& ruta) {
  const int fd = ::open(ruta.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error_ = error_from_errno(errno);
    return;
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      error_ = error_from_errno(errno);
      ::close(fd);
      return;
    }
  }
  // Set only once locked; on failure it stays -1 and the destructor closes nothing.
  h_ = fd;
}

// Closing releases the flock.
Cerrojo::~Cerrojo() {
  if (h_ >= 0) ::close(static_cast<int>(h_));
}

std::string archivo_por_omision() {
  std::string base;
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask.
  if (auto x = host_variable("XDG_CONFIG_HOME"); x && !x->empty() && (*x)[0] == '/') base = *x;
  else base = host_variable("HOME").value_or("") + "/.config";
  return base + "/quorvane-windows/registro.json";
}

const Sistema* sistema() { return nullptr; }

}  // namespace win::registro_lado
