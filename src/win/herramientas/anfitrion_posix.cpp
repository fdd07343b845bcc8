#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "anfitrion.h"
#include "win/archivos.h"
#include "win/interno.h"

namespace herramientas::anfitrion {

std::vector<std::string> start(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

void append_whole(const std::string& ruta, std::string_view texto) {
  // One write with O_APPEND.
  int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t n = ::write(fd, texto.data(), texto.size());
  (void)n;
  ::close(fd);
}

bool exists(const std::string& ruta) { return ::access(ruta.c_str(), F_OK) == 0; }

std::string parent_folder(const std::string& ruta) { return win::interno::parent_of(ruta); }
std::string join(const std::string& carpeta, std::string_view nombre) { return carpeta + "/" + std::string(nombre); }

void make_folders(const std::string& carpeta) {
  for (std::size_t i = 1; (i = carpeta.find('/', i)) != std::string::npos; ++i)
    ::mkdir(carpeta.substr(0, i).c_str(), 0700);
  ::mkdir(carpeta.c_str(), 0700);
}

Cerrojo::Cerrojo(const std::string& ruta) {
  const int fd = ::open(ruta.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
  h_ = fd;
}

Cerrojo::~Cerrojo() {
  if (h_ >= 0) ::close(static_cast<int>(h_));
}

bool replace_whole(const std::string& ruta, std::string_view datos) {
  const std::string temporal = ruta + "." + std::to_string(::getpid()) + ".tmp";
  // Private to the user, as the registry file is.
  const int fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (!f) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  bool bien = std::fwrite(datos.data(), 1, datos.size(), f) == datos.size();
  bien = std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0 && bien;
  bien = std::fclose(f) == 0 && bien;
  if (bien && ::rename(temporal.c_str(), ruta.c_str()) == 0) return true;
  ::unlink(temporal.c_str());
  return false;
}

void move_aside(const std::string& desde, const std::string& hacia) { ::rename(desde.c_str(), hacia.c_str()); }

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::uint64_t hibernation_bytes() {
  const long paginas = ::sysconf(_SC_PHYS_PAGES), tam = ::sysconf(_SC_PAGESIZE);
  return paginas > 0 && tam > 0 ? static_cast<std::uint64_t>(paginas) * static_cast<std::uint64_t>(tam) / 10 * 4 : 0;
}

win::DWORD make_sparse_file(const std::string& ruta, std::uint64_t bytes) {
  int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return win::interno::error_for_path(errno, ruta);
  const int r = ::ftruncate(fd, static_cast<off_t>(bytes));
  const int e = errno;
  ::close(fd);
  return r == 0 ? win::kErrorSuccess : win::interno::error_for_path(e, ruta);
}

namespace {

std::string leer_texto(const std::string& ruta) {
  std::ifstream in(ruta, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

std::vector<Proceso> processes() {
  std::vector<Proceso> r;
  DIR* d = ::opendir("/proc");
  if (!d) return r;
  const long pagina = ::sysconf(_SC_PAGESIZE);
  while (dirent* e = ::readdir(d)) {
    char* fin = nullptr;
    const long pid = std::strtol(e->d_name, &fin, 10);
    if (pid <= 0 || *fin) continue;
    std::string nombre = leer_texto("/proc/" + std::string(e->d_name) + "/comm");
    if (nombre.empty()) continue;  // gone meanwhile
    while (!nombre.empty() && nombre.back() == '\n') nombre.pop_back();
    unsigned long long total = 0, residente = 0;
    std::istringstream(leer_texto("/proc/" + std::string(e->d_name) + "/statm")) >> total >> residente;
    r.push_back({nombre + ".exe", pid, residente * static_cast<unsigned long long>(pagina) / 1024});
  }
  ::closedir(d);
  return r;
}

std::optional<std::uint64_t> compressed_mark(const std::string& ruta) {
  char ya[32];
  const ssize_t n = ::getxattr(ruta.c_str(), win::kXattrComprimido, ya, sizeof ya);
  if (n <= 0) return std::nullopt;
  return std::strtoull(std::string(ya, std::size_t(n)).c_str(), nullptr, 10);
}

bool set_compressed_mark(const std::string& ruta, std::uint64_t bytes) {
  const std::string v = std::to_string(bytes);
  return ::setxattr(ruta.c_str(), win::kXattrComprimido, v.data(), v.size(), 0) == 0;
}

bool clear_compressed_mark(const std::string& ruta) {
  return ::removexattr(ruta.c_str(), win::kXattrComprimido) == 0 || errno == ENODATA;
}

std::uint64_t cluster_bytes(const std::string& carpeta) {
  struct statvfs st {};
  return ::statvfs(carpeta.c_str(), &st) == 0 ? std::uint64_t(st.f_bsize) : 0;
}

}  // namespace herramientas::anfitrion
