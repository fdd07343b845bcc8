#pragma once
// Whether one folder lies inside another by what they are, not by how their
// paths read: the folders on the way up from the inner one, each compared by
// its identity with the outer one. Going up from a volume's root reaches the
// folder it is mounted on, so a drive letter whose volume is mounted inside a
// folder (or two letters for one folder) cannot hide the nesting.
#include <string_view>

namespace win {

// `dentro` (a Windows path; when missing, its nearest existing ancestor) is
// the folder `carpeta` or lies beneath it. False when `carpeta` cannot be
// reached. Links on either path are followed: what counts is where they go.
bool lies_within_by_identity(std::string_view dentro, std::string_view carpeta);

}  // namespace win
