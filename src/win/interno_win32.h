#pragma once
// Helpers shared by the layer's Win32 side (*_win32.cpp) alone.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which they need.
#include <sddl.h>
#include <wincrypt.h>
#include <winioctl.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "win/archivos.h"
#include "win/errores.h"

namespace win::w32 {

// UTF-8 <-> UTF-16. Invalid input is replaced (U+FFFD) both ways, as Windows does.
std::wstring ancho(std::string_view utf8);
std::string utf8(std::wstring_view utf16);

// The calling thread's last error as the layer's code (the same numbers).
inline win::DWORD ultimo_error() { return static_cast<win::DWORD>(::GetLastError()); }

// A layer path as the Win32 calls take it: backslashes, "." and ".." resolved,
// trailing dots and blanks dropped (not after "\\?\"), with the "\\?\" prefix
// so long names pass. Nothing for relative, "C:x" or unknown forms.
std::optional<std::wstring> ruta_larga(std::string_view ruta);
// The same for a path of this machine's own, not through the drive map
// (win/unidades_win32.h).
std::optional<std::wstring> ruta_larga_host(std::string_view ruta);

inline FileTime de_filetime(const FILETIME& f) {
  return (static_cast<FileTime>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}
inline FILETIME a_filetime(FileTime t) {
  return FILETIME{static_cast<::DWORD>(t & 0xFFFFFFFFu), static_cast<::DWORD>(t >> 32)};
}
inline FileTime de_entero(const LARGE_INTEGER& v) { return static_cast<FileTime>(v.QuadPart); }

// The layer path's text without "\\?\" or "\??\" ("\\?\UNC\" back to "\\").
std::string sin_prefijo(std::wstring_view w);

// GetFileInformationByHandle's answer with FileIdInfo, FileStandardInfo and
// the reparse tag.
Resultado<InfoArchivo> informacion(::HANDLE h);

// The data of `src` from where it stands into `dst`, 1 MiB a piece with
// progress and cancel between pieces, then `basico`'s times and attributes.
DWORD copiar_abiertos(::HANDLE src, ::HANDLE dst, const ::FILE_BASIC_INFO& basico, std::uint64_t total,
                      const ProgresoCopia& progreso, const std::atomic<bool>* cancelar);

// A security descriptor granting this user and the system alone, handed down
// to what a folder holds (LocalFree it); null when it cannot be made.
PSECURITY_DESCRIPTOR descriptor_solo_propietario();

// The SID of a process's user as text ("S-1-5-21-..."); nothing when its
// token cannot be read.
std::optional<std::wstring> sid_de_proceso(::HANDLE proceso);

// One argument appended to a command line as the C runtime of the child
// splits it back (split_windows_arguments): quoted when it holds blanks or
// quotes, the backslashes before a quote doubled.
void citar(std::wstring& linea, std::wstring_view arg);

// INVALID_HANDLE_VALUE, whose macro would take the layer's own HANDLE where
// the layer declares one (consola.h).
inline ::HANDLE ninguno() { return reinterpret_cast<::HANDLE>(static_cast<LONG_PTR>(-1)); }

// An owned HANDLE, closed on destruction.
class Handle {
 public:
  Handle() = default;
  explicit Handle(::HANDLE h) : h_(h) {}
  Handle(Handle&& o) noexcept : h_(o.h_) { o.h_ = ninguno(); }
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = o.h_;
      o.h_ = ninguno();
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  ::HANDLE get() const { return h_; }
  bool valid() const { return h_ != ninguno() && h_ != nullptr; }
  ::HANDLE release() {
    ::HANDLE h = h_;
    h_ = ninguno();
    return h;
  }
  void reset() {
    if (valid()) ::CloseHandle(h_);
    h_ = ninguno();
  }

 private:
  ::HANDLE h_ = ninguno();
};

// Kernel handles carry 32 significant bits on 64-bit Windows, so the layer's
// int descriptors hold them (HandleToLong / LongToHandle).
inline int a_descriptor(::HANDLE h) { return h == ninguno() ? -1 : static_cast<int>(HandleToLong(h)); }
inline ::HANDLE de_descriptor(int fd) { return fd < 0 ? ninguno() : LongToHandle(fd); }

}  // namespace win::w32
