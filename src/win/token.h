#pragma once
// The process token's elevation flag. Elevation is a fact of the layer, not of
// the user id: QUORVANE_ELEVADO=1 makes the process elevated (CI runs as root
// and must not count as elevated).
#include <optional>

namespace win {

// OpenProcessToken + GetTokenInformation(TokenElevation). nullopt when the
// token cannot be read (QUORVANE_ELEVADO set to something that is not 0 or 1).
std::optional<bool> token_is_elevated();

}  // namespace win
