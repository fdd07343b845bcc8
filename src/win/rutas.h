#pragma once
// Windows paths above the layer, host paths below it.
#include <optional>
#include <string>
#include <string_view>

namespace win {

// "C:\Users\ana\Documents" -> host path, through the drive map. Each existing
// component is matched case-insensitively as NTFS would (exact name first, an
// ASCII fold fast path, then full Unicode case folding); components that do not
// exist are kept as written, so a path to be created maps too. Accepts "/" as a
// separator and the "\\?\" prefix. Nothing for a letter that is not mapped, a
// relative path or a network path.
std::optional<std::string> host_path(std::string_view windows_path);

// Host path -> Windows form, through the drive map (the longest matching
// folder wins; "/" alone is C:\). Nothing when no drive holds it.
std::optional<std::string> windows_path(std::string_view host_path);

// Case-insensitive equality of two names as NTFS compares them.
bool names_equal_ignore_case(std::string_view a, std::string_view b);

}  // namespace win
