#include "win/dpapi.h"

#include "win/interno_win32.h"

namespace win {

namespace {

DATA_BLOB blob_de(std::string_view s) {
  return DATA_BLOB{static_cast<::DWORD>(s.size()), reinterpret_cast<BYTE*>(const_cast<char*>(s.data()))};
}

// The system's answer, copied out and its buffer wiped before it is freed:
// it may hold the secret.
std::string tomar(DATA_BLOB& salida) {
  std::string r(reinterpret_cast<const char*>(salida.pbData), salida.cbData);
  ::SecureZeroMemory(salida.pbData, salida.cbData);
  ::LocalFree(salida.pbData);
  return r;
}

}  // namespace

Resultado<std::string> CryptProtectData(std::string_view datos, std::optional<std::string_view> entropia, DWORD flags) {
  if (flags & ~kCryptprotectUiForbidden) return Resultado<std::string>::fallo(kErrorInvalidParameter);
  DATA_BLOB entrada = blob_de(datos), extra = blob_de(entropia.value_or("")), salida{};
  if (!::CryptProtectData(&entrada, nullptr, entropia ? &extra : nullptr, nullptr, nullptr, flags, &salida))
    return Resultado<std::string>::fallo(w32::ultimo_error());
  return tomar(salida);
}

Resultado<std::string> CryptUnprotectData(std::string_view blob, std::optional<std::string_view> entropia,
                                          DWORD flags) {
  if (flags & ~kCryptprotectUiForbidden) return Resultado<std::string>::fallo(kErrorInvalidParameter);
  DATA_BLOB entrada = blob_de(blob), extra = blob_de(entropia.value_or("")), salida{};
  if (!::CryptUnprotectData(&entrada, nullptr, entropia ? &extra : nullptr, nullptr, nullptr, flags, &salida)) {
    // A damaged blob, another entropy, user or machine: one answer, as the
    // callers expect it (the system may give NTE_BAD_DATA or another code).
    constexpr DWORD kErrorInvalidData = 13;
    return Resultado<std::string>::fallo(kErrorInvalidData);
  }
  return tomar(salida);
}

}  // namespace win
