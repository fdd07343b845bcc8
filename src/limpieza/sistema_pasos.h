#pragma once
// The elevated move of Installer cache files, shared with undo, and the
// check every text put into an elevated command line passes.
#include <string>
#include <string_view>
#include <vector>

namespace limpieza {

inline constexpr std::size_t kMaxNombresRobocopy = 300;

// A drive-rooted path ("X:\...") free of quotes, cmd's special characters
// (% ^ ! & | < >) and control characters: safe inside a quoted cmd text.
bool safe_for_command_line(std::string_view ruta);

// Moves the names (Installer cache names only, at most 300) from one folder
// to the other with one elevated robocopy; answers the names that are now in
// `hacia` as plain files and gone from `desde`, in the order given.
std::vector<std::string> robocopy_move_elevated(std::string_view desde, std::string_view hacia,
                                                const std::vector<std::string>& nombres);

}  // namespace limpieza
