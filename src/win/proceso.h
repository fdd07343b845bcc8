#pragma once
// Processes in the shape of CreateProcessW / GetExitCodeProcess /
// WaitForSingleObject / TerminateProcess, over posix_spawn. No shell is ever
// involved: the program is a Windows path mapped through the drive map and
// each argument reaches the child as one argv entry.
//
// Every child starts in a process group of its own, so TerminateProcess ends
// the child together with whatever it started that still holds its pipes.
// A child that ends by itself is reaped alone; its descendants live on.
//
// Exit codes are 32 bits on Windows and 8 bits here. A child built on this
// layer hands its whole code to the parent with ExitProcess (through an
// inherited pipe named in QUORVANE_CODIGO_FD); any other program's code is its
// exit status, and death by a signal reads as the matching Windows status.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "win/resultado.h"

namespace win {

inline constexpr DWORD kStillActive = 259;
inline constexpr DWORD kCreateNoWindow = 0x08000000;
inline constexpr DWORD kWaitObject0 = 0;
inline constexpr DWORD kWaitFailed = 0xFFFFFFFF;
inline constexpr DWORD kInfinite = 0xFFFFFFFF;
inline constexpr DWORD kErrorBadExeFormat = 193;

class Archivo;
class CarpetaAbierta;

// What a standard handle of the child is connected to.
enum class Manejador { nulo, heredado, tuberia };

// The arguments of CreateProcessW and its STARTUPINFOW, in one record.
struct InicioProceso {
  std::string programa;                 // Windows path of the executable
  std::vector<std::string> argumentos;  // after the program; one entry each
  Manejador entrada = Manejador::nulo;  // nulo or heredado
  Manejador salida = Manejador::tuberia;
  Manejador errores = Manejador::nulo;
  // Added to (or replacing in) the environment the child inherits.
  std::vector<std::pair<std::string, std::string>> entorno;
  std::optional<std::string> carpeta;  // working folder, Windows path
  // The working folder held open (bajo_raiz.h), in place of `carpeta`: the
  // child starts in that very folder, whatever its path names by then (on
  // Windows the held handle keeps the path from changing).
  const CarpetaAbierta* carpeta_abierta = nullptr;
  // The executable held open as it was checked, in place of resolving
  // `programa` again (which then only names it to the child): what starts is
  // that very file. On Windows the handle, opened without FILE_SHARE_WRITE or
  // FILE_SHARE_DELETE, keeps its path from changing until the start.
  const Archivo* programa_abierto = nullptr;
  DWORD flags = kCreateNoWindow;
};

// The parent's end of a child's output pipe. Move-only; closes on destruction.
class Tuberia {
 public:
  Tuberia() = default;
  explicit Tuberia(int fd) : fd_(fd) {}
  Tuberia(Tuberia&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Tuberia& operator=(Tuberia&& o) noexcept;
  Tuberia(const Tuberia&) = delete;
  Tuberia& operator=(const Tuberia&) = delete;
  ~Tuberia() { close(); }

  // 0 when every writer has closed its end.
  Resultado<std::size_t> ReadFile(void* datos, std::size_t tam);
  // Everything until the end, as bytes; past `tope` bytes the reading stops
  // (the answer is then longer than `tope`, and the rest stays unread).
  Resultado<std::string> read_to_end(std::size_t tope = static_cast<std::size_t>(-1));
  void close();
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A started child (its process handle). Copies share the one child; the last
// one closing leaves a running child running and reaps it in the background.
class Proceso {
 public:
  static Resultado<Proceso> CreateProcessW(const InicioProceso& inicio);

  DWORD GetProcessId() const;
  // STILL_ACTIVE while it runs, else its exit code. Never waits.
  Resultado<DWORD> GetExitCodeProcess();
  // WAIT_OBJECT_0 once it has ended, WAIT_TIMEOUT, or WAIT_FAILED.
  DWORD WaitForSingleObject(DWORD milisegundos = kInfinite);
  // Ends the child and its process group; the child's exit code becomes
  // `codigo`. ERROR_ACCESS_DENIED when it had already ended and been reaped.
  CodigoError TerminateProcess(DWORD codigo);
  // NtSuspendProcess / NtResumeProcess: every thread of the child stops or
  // goes on (a hung copy, for tests).
  CodigoError SuspendProcess();
  CodigoError ResumeProcess();

  // The parent's ends of the pipes asked for in InicioProceso, once each.
  std::optional<Tuberia> take_stdout();
  std::optional<Tuberia> take_stderr();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// ExitProcess: ends this process with a 32-bit exit code that a parent on this
// layer reads whole.
[[noreturn]] void ExitProcess(DWORD codigo);

// MultiByteToWideChar(CP_UTF8) and back; invalid input becomes U+FFFD.
std::u16string MultiByteToWideChar(std::string_view utf8);
std::string WideCharToMultiByte(std::u16string_view utf16);
// Bytes of unknown origin as valid UTF-8, invalid sequences as U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The argument part of a Windows command line split as the C runtime of a
// Windows program splits it (CommandLineToArgvW after the program name):
// blanks separate, double quotes group, 2n backslashes before a quote give n
// and toggle quoting, 2n+1 give n and a literal quote, "" inside quotes is a
// quote.
std::vector<std::string> split_windows_arguments(std::string_view linea);

}  // namespace win
