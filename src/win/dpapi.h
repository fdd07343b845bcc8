#pragma once
// CryptProtectData / CryptUnprotectData in their Windows shape: a blob bound to
// the current user (and machine), with optional entropy that must match.
//
// Stand-in: XChaCha20-Poly1305 (libsodium) under a key derived from a per-user
// key file beside the registry store ("dpapi.clave", 32 random bytes, 0600,
// made on first use) and this machine's id (/etc/machine-id, or the file named
// by QUORVANE_ID_MAQUINA), the entropy as additional data. Another user (another
// HOME), another machine, another entropy or a damaged blob fails to open with
// ERROR_INVALID_DATA. The buffers the system would hand back (LocalFree) are
// plain strings here; callers wipe them when they held a secret.
#include <optional>
#include <string>
#include <string_view>

#include "win/resultado.h"

namespace win {

inline constexpr DWORD kCryptprotectUiForbidden = 0x1;

// Any flag other than CRYPTPROTECT_UI_FORBIDDEN is ERROR_INVALID_PARAMETER.
Resultado<std::string> CryptProtectData(std::string_view datos, std::optional<std::string_view> entropia, DWORD flags);
Resultado<std::string> CryptUnprotectData(std::string_view blob, std::optional<std::string_view> entropia, DWORD flags);

}  // namespace win
