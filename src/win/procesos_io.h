#pragma once
// The process functions a per-process I/O view calls, in their Windows shape:
// K32EnumProcesses, OpenProcess (query rights only), GetProcessIoCounters,
// QueryFullProcessImageNameW, CloseHandle. On Linux: the numeric entries of
// /proc, a descriptor of /proc/[pid], its io file and its exe link.
#include <cstdint>
#include <utility>

#include "win/resultado.h"

namespace win {

inline constexpr DWORD kProcessQueryLimitedInformation = 0x1000;

// IO_COUNTERS. Transfer counts are every byte the process moved through
// read and write calls (files, devices, pipes, network): rchar and wchar.
struct IoCounters {
  std::uint64_t ReadOperationCount = 0;
  std::uint64_t WriteOperationCount = 0;
  std::uint64_t OtherOperationCount = 0;
  std::uint64_t ReadTransferCount = 0;
  std::uint64_t WriteTransferCount = 0;
  std::uint64_t OtherTransferCount = 0;
};

// A process handle opened for queries. Move-only; CloseHandle or the
// destructor closes it. It stays bound to the process it was opened on: once
// that process has gone, its queries fail even if the id is reused.
class ManejadorProceso {
 public:
  ManejadorProceso() = default;
  explicit ManejadorProceso(int fd, DWORD pid) : fd_(fd), pid_(pid) {}
  ManejadorProceso(ManejadorProceso&& o) noexcept : fd_(std::exchange(o.fd_, -1)), pid_(o.pid_) {}
  ManejadorProceso& operator=(ManejadorProceso&& o) noexcept;
  ManejadorProceso(const ManejadorProceso&) = delete;
  ManejadorProceso& operator=(const ManejadorProceso&) = delete;
  ~ManejadorProceso() { CloseHandle(); }

  void CloseHandle();
  int descriptor() const { return fd_; }
  DWORD pid() const { return pid_; }

 private:
  int fd_ = -1;
  DWORD pid_ = 0;
};

// Fills `ids` with up to cb / 4 process ids and sets `devueltos` to the
// bytes written (a full buffer means there may be more).
CodigoError K32EnumProcesses(DWORD* ids, DWORD cb, DWORD* devueltos);

// Only kProcessQueryLimitedInformation is granted; handles are never
// inherited here. ERROR_INVALID_PARAMETER for an id with no live process.
Resultado<ManejadorProceso> OpenProcess(DWORD acceso, bool heredar, DWORD pid);

Resultado<IoCounters> GetProcessIoCounters(const ManejadorProceso& proceso);

// The image path in Win32 form ("C:\..."), UTF-16, with its terminating null
// in `buffer` of `*tam` units; `*tam` becomes the length without the null.
// ERROR_INSUFFICIENT_BUFFER when it does not fit, ERROR_ACCESS_DENIED when
// the image cannot be read (kernel tasks, another user's process),
// ERROR_PATH_NOT_FOUND when no drive holds it.
CodigoError QueryFullProcessImageNameW(const ManejadorProceso& proceso, DWORD flags, char16_t* buffer, DWORD* tam);

}  // namespace win
