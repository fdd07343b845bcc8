#include "win/titulares.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace win {

namespace {

bool es_numero(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

}  // namespace

bool held_by_another_process(const std::set<std::uint64_t>& dispositivos, const std::set<IdArchivo>& archivos) {
  if (dispositivos.empty() && archivos.empty()) return false;
  DIR* proc = ::opendir("/proc");
  if (!proc) return true;
  const std::string propio = std::to_string(::getpid());
  bool visto = false;
  while (!visto) {
    auto* e = ::readdir(proc);
    if (!e) break;
    if (!es_numero(e->d_name) || propio == e->d_name) continue;
    const std::string carpeta = std::string("/proc/") + e->d_name + "/fd";
    DIR* fds = ::opendir(carpeta.c_str());
    if (!fds) {
      // Gone meanwhile is no holder; one whose descriptors are hidden may be.
      visto = errno != ENOENT && errno != ESRCH;
      continue;
    }
    while (auto* f = ::readdir(fds)) {
      if (!es_numero(f->d_name)) continue;
      struct statx sx {};
      // Cached attributes: a FUSE daemon that never answers cannot stall the check.
      if (::statx(::dirfd(fds), f->d_name, AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO, &sx) != 0) continue;
      const auto tipo = sx.stx_mode & S_IFMT;
      if (tipo == S_IFBLK && dispositivos.count(makedev(sx.stx_rdev_major, sx.stx_rdev_minor))) visto = true;
      if (tipo == S_IFREG && archivos.count({makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino})) visto = true;
      if (visto) break;
    }
    ::closedir(fds);
  }
  ::closedir(proc);
  return visto;
}

bool sole_open_of_file(int fd) {
  // Another open while the lease is held breaks it with a signal to this
  // process: SIGURG, ignored by default, rather than SIGIO, which would end it.
  if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return false;
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) return false;
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
  return true;
}

}  // namespace win
