#pragma once
// Named pipes ("\\.\pipe\NAME") in the shape of CreateNamedPipeW,
// ConnectNamedPipe, GetNamedPipeClientProcessId and the client's CreateFileW,
// over Unix domain sockets in a private folder (mode 0700, owned by this
// user) below $XDG_RUNTIME_DIR, else the temporary folder; the socket's name
// comes from the pipe's name. Byte mode, one instance: once a client is
// connected the name is taken until DisconnectNamedPipe or the close.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "win/resultado.h"

namespace win {

inline constexpr DWORD kPipeAccessInbound = 0x00000001;
inline constexpr DWORD kFileFlagFirstPipeInstance = 0x00080000;
inline constexpr DWORD kPipeTypeByte = 0x0;
inline constexpr DWORD kPipeWait = 0x0;
inline constexpr DWORD kPipeRejectRemoteClients = 0x8;
inline constexpr DWORD kSecuritySqosPresent = 0x00100000;
inline constexpr DWORD kSecurityIdentification = 0x00010000;
inline constexpr DWORD kFileShareDeletePipe = 0x4;
inline constexpr DWORD kErrorPipeBusy = 231;
inline constexpr DWORD kErrorNoData = 232;

// The server end.
class TuberiaServidor {
 public:
  ~TuberiaServidor();
  TuberiaServidor(const TuberiaServidor&) = delete;
  TuberiaServidor& operator=(const TuberiaServidor&) = delete;

  // Inbound, byte mode, blocking, one instance. With
  // FILE_FLAG_FIRST_PIPE_INSTANCE a name held by a live server is
  // ERROR_ACCESS_DENIED; a socket left by a dead one is taken over.
  static Resultado<std::unique_ptr<TuberiaServidor>> CreateNamedPipeW(std::string_view nombre, DWORD abrir, DWORD modo,
                                                                      DWORD instancias, DWORD salida, DWORD entrada,
                                                                      DWORD espera);
  // Waits for a client. ERROR_PIPE_CONNECTED when one had connected before
  // the wait began (it is connected all the same).
  CodigoError ConnectNamedPipe();
  // 0 bytes never: the client's close is ERROR_BROKEN_PIPE.
  Resultado<std::size_t> ReadFile(void* datos, std::size_t tam);
  Resultado<DWORD> GetNamedPipeClientProcessId();
  // Drops the client; the name can be connected to again.
  CodigoError DisconnectNamedPipe();

 private:
  TuberiaServidor() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The client end, as CreateFileW on the pipe's name opens it.
class TuberiaCliente {
 public:
  ~TuberiaCliente();
  TuberiaCliente(const TuberiaCliente&) = delete;
  TuberiaCliente& operator=(const TuberiaCliente&) = delete;

  // GENERIC_WRITE only (OPEN_EXISTING). ERROR_FILE_NOT_FOUND when no server
  // holds the name, ERROR_PIPE_BUSY when its instance is taken.
  static Resultado<std::unique_ptr<TuberiaCliente>> CreateFileW(std::string_view nombre, DWORD acceso, DWORD compartir,
                                                                DWORD flags);
  // Writes what it can; the server's close is ERROR_NO_DATA.
  Resultado<std::size_t> WriteFile(const void* datos, std::size_t tam);

 private:
  TuberiaCliente() = default;
  int fd_ = -1;
};

// Whether `pid` is `ancestro` or was started below it (its parent chain).
bool process_descends_from(DWORD pid, DWORD ancestro);

}  // namespace win
