#pragma once
// What the stand-in tools do to the machine they run on, one form per system:
// the log's append, the task store's lock and whole-file replacement, the
// hibernation file, the process list and compact's mark. Paths here are host
// paths (on Windows, Windows paths).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/errores.h"

namespace herramientas::anfitrion {

// The program's arguments as UTF-8, its name first; the standard output and
// error made to pass bytes as they are (no line-end translation).
std::vector<std::string> start(int argc, char** argv);

// One write at the end of the file (created if missing): tools running at
// once never mix their lines. Failures are ignored: the log is for tests.
void append_whole(const std::string& ruta, std::string_view texto);

bool exists(const std::string& ruta);

// The folder holding a path, and a name inside a folder, with this system's separator.
std::string parent_folder(const std::string& ruta);
std::string join(const std::string& carpeta, std::string_view nombre);

// The folder and every missing parent, owner-only where the system has modes.
void make_folders(const std::string& carpeta);

// An exclusive lock on a lock file (created if missing), held while it lives.
class Cerrojo {
 public:
  explicit Cerrojo(const std::string& ruta);
  ~Cerrojo();
  Cerrojo(const Cerrojo&) = delete;
  Cerrojo& operator=(const Cerrojo&) = delete;

 private:
  std::intptr_t h_ = -1;
};

// The whole file replaced in one step: a temporary beside it, flushed, then
// renamed over it. false when any step failed (the old file stays).
bool replace_whole(const std::string& ruta, std::string_view datos);
// Renames a file aside; failures are ignored.
void move_aside(const std::string& desde, const std::string& hacia);

std::uint32_t process_id();

// The allocation unit of the file system holding a folder (0 when unknown).
std::uint64_t cluster_bytes(const std::string& carpeta);

// The hibernation file's size as Windows picks it by default: 40 % of the memory.
std::uint64_t hibernation_bytes();
// A sparse file of that size (so it costs nothing here).
win::DWORD make_sparse_file(const std::string& ruta, std::uint64_t bytes);

struct Proceso {
  std::string imagen;  // "name.exe"
  long pid;
  unsigned long long kib;  // resident memory
};
std::vector<Proceso> processes();

// compact.exe's record of a file it compressed: the size it now takes, or
// nothing when the file was never compressed.
std::optional<std::uint64_t> compressed_mark(const std::string& ruta);
// Records the size; false when the file system refuses.
bool set_compressed_mark(const std::string& ruta, std::uint64_t bytes);
// The file stored whole again; true also when it was not compressed.
bool clear_compressed_mark(const std::string& ruta);

}  // namespace herramientas::anfitrion
