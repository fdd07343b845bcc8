#pragma once
// An unbuffered, write-through, overlapped file (CreateFileW with
// FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH | FILE_FLAG_OVERLAPPED),
// its requests in flight, and the page-aligned memory they need.
// On Linux: O_DIRECT | O_DSYNC opened relative to its folder, requests
// through io_uring. A file system that refuses O_DIRECT, or serves it from
// memory (tmpfs, ramfs), fails the open with ERROR_INVALID_PARAMETER: a
// cached file would measure the page cache, not the drive. On Windows the
// system's own file, its requests through a completion port.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win/resultado.h"
#include "win/volumen.h"

namespace win {

inline constexpr DWORD kFileFlagWriteThrough = 0x80000000;
inline constexpr DWORD kFileFlagOverlapped = 0x40000000;
inline constexpr DWORD kFileFlagDeleteOnClose = 0x04000000;

// A manual-reset event (CreateEventW(nullptr, TRUE, FALSE, nullptr)). Only
// this layer signals it, at a completion, so it is a flag: no system call per
// request.
class Evento {
 public:
  Evento() = default;
  Evento(Evento&& o) noexcept : estado_(o.estado_.load()), abierto_(o.abierto_) { o.abierto_ = false; }
  Evento& operator=(Evento&& o) noexcept {
    estado_ = o.estado_.load();
    abierto_ = o.abierto_;
    o.abierto_ = false;
    return *this;
  }
  Evento(const Evento&) = delete;
  Evento& operator=(const Evento&) = delete;
  void SetEvent() { estado_ = true; }
  void ResetEvent() { estado_ = false; }
  bool signaled() const { return estado_; }
  bool is_open() const { return abierto_; }

 private:
  friend Resultado<Evento> CreateEventW(bool inicial);
  std::atomic<bool> estado_{false};
  bool abierto_ = false;
};
Resultado<Evento> CreateEventW(bool inicial);

// One request: the offset going in, the layer's bookkeeping while in flight.
struct OVERLAPPED {
  std::uint64_t Offset = 0;
  Evento* hEvent = nullptr;
  // Layer's own:
  bool en_curso = false;
  DWORD error = kErrorSuccess;
  DWORD transferidos = 0;
};

class ArchivoDirecto {
 public:
  ArchivoDirecto() = default;
  ArchivoDirecto(ArchivoDirecto&&) noexcept;
  ArchivoDirecto& operator=(ArchivoDirecto&&) noexcept;
  ArchivoDirecto(const ArchivoDirecto&) = delete;
  ArchivoDirecto& operator=(const ArchivoDirecto&) = delete;
  // Cancels and waits for whatever is still in flight, then closes.
  ~ArchivoDirecto();

  // `flags` must hold FILE_FLAG_NO_BUFFERING and FILE_FLAG_OVERLAPPED;
  // FILE_FLAG_WRITE_THROUGH, FILE_FLAG_DELETE_ON_CLOSE and
  // FILE_ATTRIBUTE_HIDDEN are honoured. No sharing is the only mode. A new
  // file deleted on close is made unnamed (O_TMPFILE) where the file system
  // can, so not even a killed process leaves it; elsewhere it has its name.
  static Resultado<ArchivoDirecto> CreateFileW(std::string_view ruta, DWORD acceso, DWORD disposicion, DWORD flags);

  CodigoError SetFilePointerEx(std::uint64_t desde_inicio);
  CodigoError SetEndOfFile();
  // ERROR_IO_PENDING when the request went out (a request never completes
  // inside the call); any other code is a failure and nothing is in flight.
  // Buffer, size and offset must be multiples of the sector size.
  CodigoError WriteFile(const void* datos, DWORD tam, OVERLAPPED& ov);
  CodigoError ReadFile(void* datos, DWORD tam, OVERLAPPED& ov);
  // ERROR_IO_INCOMPLETE without `esperar` while in flight; a cancelled
  // request answers ERROR_OPERATION_ABORTED.
  CodigoError GetOverlappedResult(OVERLAPPED& ov, DWORD& transferidos, bool esperar);
  // Asks for the cancellation of one request (or all, with nullptr); the
  // caller still waits for each one.
  CodigoError CancelIoEx(OVERLAPPED* ov);
  CodigoError close();
  bool is_open() const { return fd_ >= 0; }
  std::size_t in_flight() const;

 private:
  struct Anillo;
  CodigoError enviar(bool escribir, void* datos, DWORD tam, OVERLAPPED& ov);
  // Each side's own: the request handed to the system, its completions taken.
  CodigoError lanzar(bool escribir, void* datos, DWORD tam, OVERLAPPED& ov);
  CodigoError recoger(bool esperar);
  // Cancels what is in flight and waits for each one.
  void esperar_en_vuelo();
  int fd_ = -1;
  int carpeta_ = -1;
  std::string nombre_;  // within carpeta_, for delete-on-close
  bool borrar_al_cerrar_ = false;
  std::uint64_t posicion_ = 0;
  std::unique_ptr<Anillo> anillo_;
  std::vector<OVERLAPPED*> en_vuelo_;
};

// VirtualAlloc(MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE): zeroed, page-aligned.
void* VirtualAlloc(std::size_t tam);
void VirtualFree(void* p);

}  // namespace win
