#pragma once
// Helpers shared by the layer's own .cpp files; nothing above src/win includes this.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/errores.h"
#include "win/costuras.h"

namespace win::interno {

// ASCII case folding, the layer's own (Windows compares drive letters,
// variable and registry names this way).
inline char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
inline char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string upper_ascii(std::string_view s);
std::string lower_ascii(std::string_view s);
bool equal_ignore_ascii_case(std::string_view a, std::string_view b);

// errno after a call on `host` to the code Windows gives: ENOENT is
// ERROR_PATH_NOT_FOUND when the parent folder is missing too.
DWORD error_for_path(int errnum, const std::string& host);

// Ends this process at once, as a power cut would: nothing flushed, no
// handler run.
void end_process_now();
// The injected failure for this call of `op`, or ERROR_SUCCESS.
DWORD injected_failure(pruebas::Operacion op);
// The listing hook of pruebas::al_listar.
void listing_started(const std::string& host);

// Reads noted for win::pruebas::lecturas (one relaxed load when off).
bool reads_recorded();
void record_read(const std::string& host, std::uint64_t desde, std::size_t pedidos, std::size_t leidos,
                 std::chrono::steady_clock::time_point inicio);

// Contents, times, mode and stored attributes of the open `src` (stat `st`)
// into the open `dst`, as CopyFileExW copies them; progress and cancel as there.
DWORD copy_open_file(int src, const struct stat& st, int dst,
                     const std::function<DWORD(std::uint64_t, std::uint64_t)>* progreso,
                     const std::atomic<bool>* cancelar);

// The folder that holds a host path ("/" for "/x").
std::string parent_of(const std::string& host);

// The host device that holds a drive's folder (0 when unknown).
unsigned long drive_device(char letra);

// Splits a mountinfo line; false when it is not one.
struct Montaje {
  unsigned long dispositivo = 0;  // makedev(major, minor)
  std::string raiz, punto, tipo, origen;
};
bool parse_mountinfo_line(const std::string& linea, Montaje& m);
// This process's mounts, from /proc/self/mountinfo.
std::vector<Montaje> read_mountinfo();

// The drive a Recycle Bin call names ("C:", "c:\\"): its upper-case letter,
// '\0' for every drive (an empty root), nothing when it names no drive.
std::optional<char> recycle_bin_root_letter(std::string_view raiz);

// Whether `nombre` in the host folder `carpeta` holds the bin on this machine
// (the home trash, `.Trash-<uid>`, a sticky `.Trash`): listings show it as the
// drive's "$Recycle.Bin", hidden and system, so every step treats it as one.
bool holds_recycle_bin(std::string_view carpeta, std::string_view nombre, bool pegajosa);

// A folder of this user's own below $XDG_RUNTIME_DIR, else the temporary
// folder: "<base>/<prefijo><uid>". preparar_carpeta_privada makes it (0700) and
// refuses one that is not a folder of ours: a folder made by someone else
// could hold a socket that pretends to be ours.
std::string private_runtime_folder(std::string_view prefijo);
DWORD preparar_carpeta_privada(const std::string& carpeta);
// A connected stream socket to the Unix socket at `ruta`, or -1 with errno
// (ENAMETOOLONG when the path cannot be a socket address).
int connect_unix_socket(const std::string& ruta);

// LockFileEx / UnlockFileEx on the first byte of an open file (bloqueo.h):
// ERROR_LOCK_VIOLATION when another holder has it and esperar is false.
DWORD lock_first_byte(int descriptor, bool exclusivo, bool esperar);
void unlock_first_byte(int descriptor);

// What SetEnvironmentVariableW changed in this process (upper-cased name ->
// value, nullopt = removed), kept under its mutex (entorno.cpp).
std::mutex& environment_changes_mutex();
std::map<std::string, std::optional<std::string>>& environment_changes();

// A layer path that names a drive, read as both sides read it: "\" or "/"
// between names, the "\\?\" prefix (and "\??\" with nt_tambien) kept
// literal, the "\\.\" prefix dropped; "." and ".." resolved, and trailing
// dots and blanks dropped from each name unless literal. Nothing when it
// holds NUL, is relative, or is "C:x" (relative to a current folder).
struct RutaDeUnidad {
  char letra = 0;  // as written
  std::vector<std::string> nombres;
};
std::optional<RutaDeUnidad> read_drive_path(std::string_view ruta, bool nt_tambien);

// The first line of a host file (a /sys or /run attribute) as it stands;
// empty when it cannot be read.
std::string first_line_of(const std::string& host);

}  // namespace win::interno
