#include "win/token.h"

#include "win/entorno.h"
#include "win/interno_win32.h"

namespace win {

// The process token's elevation; QUORVANE_ELEVADO, when set, answers for it
// (tests of both answers on one machine).
std::optional<bool> token_is_elevated() {
  if (auto v = host_variable("QUORVANE_ELEVADO"); v && !v->empty()) {
    if (*v == "0") return false;
    if (*v == "1") return true;
    return std::nullopt;
  }
  HANDLE t = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &t)) return std::nullopt;
  w32::Handle token(t);
  TOKEN_ELEVATION e{};
  ::DWORD n = 0;
  if (!::GetTokenInformation(token.get(), TokenElevation, &e, sizeof e, &n)) return std::nullopt;
  return e.TokenIsElevated != 0;
}

}  // namespace win
