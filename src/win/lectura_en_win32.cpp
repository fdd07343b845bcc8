#include "win/lectura_en.h"

#include "win/interno_win32.h"

namespace win::interno {

Resultado<std::size_t> read_at(int fd, void* datos, std::size_t tam, std::uint64_t desde) {
  // A synchronous handle reads at the offset its OVERLAPPED names.
  OVERLAPPED o{};
  o.Offset = static_cast<::DWORD>(desde & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<::DWORD>(desde >> 32);
  const ::DWORD pedido = tam > 0x7FFFF000u ? 0x7FFFF000u : static_cast<::DWORD>(tam);
  ::DWORD leidos = 0;
  if (::ReadFile(w32::de_descriptor(fd), datos, pedido, &leidos, &o)) return std::size_t(leidos);
  const ::DWORD e = ::GetLastError();
  if (e == ERROR_HANDLE_EOF) return std::size_t(0);
  return Resultado<std::size_t>::fallo(static_cast<win::DWORD>(e));
}

}  // namespace win::interno
