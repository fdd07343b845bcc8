#include "win/consola.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "win/archivos.h"

namespace win {
namespace {

int descriptor_de(DWORD cual) {
  if (cual == kStdInputHandle) return 0;
  if (cual == kStdOutputHandle) return 1;
  if (cual == kStdErrorHandle) return 2;
  return -1;
}

// Descriptor n is handle n + 1, so that descriptor 0 is not the null handle.
HANDLE manejador(int fd) { return static_cast<HANDLE>(fd) + 1; }
int descriptor(HANDLE h) { return h > 0 ? static_cast<int>(h - 1) : -1; }

}  // namespace

HANDLE GetStdHandle(DWORD cual) {
  int fd = descriptor_de(cual);
  if (fd < 0) return kInvalidHandleValue;
  if (fcntl(fd, F_GETFD) < 0) return kNullHandle;
  return manejador(fd);
}

DWORD GetFileType(HANDLE h) {
  int fd = descriptor(h);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return kFileTypeUnknown;
  if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode) || S_ISDIR(st.st_mode)) return kFileTypeDisk;
  if (S_ISCHR(st.st_mode)) return kFileTypeChar;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return kFileTypePipe;
  return kFileTypeUnknown;
}

DWORD GetFileType(const Archivo& a) { return GetFileType(static_cast<HANDLE>(a.descriptor_for_layer()) + 1); }

bool AttachConsole(DWORD proceso) {
  if (proceso != kAttachParentProcess) return false;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

Resultado<HANDLE> open_console_output() {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Resultado<HANDLE>::fallo(error_from_errno(errno));
  return manejador(fd);
}

bool SetStdHandle(DWORD cual, HANDLE h) {
  int destino = descriptor_de(cual), origen = descriptor(h);
  if (destino < 0 || origen < 0) return false;
  // The console handle may already sit on the stream's descriptor; it must
  // then stay open across a program start like any standard stream.
  if (destino == origen) return fcntl(destino, F_SETFD, 0) == 0;
  return dup2(origen, destino) >= 0;
}

}  // namespace win
