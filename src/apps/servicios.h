#pragma once
// Programs that start by themselves: the executables of the services that
// are not disabled, and whether one lies inside a folder.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace apps {

// The lower-cased absolute executable of one service's ImagePath text, or
// none when it cannot be made absolute (then the service is skipped).
std::optional<std::string> service_executable(std::string_view image_path);

// Every service of HKLM\SYSTEM\CurrentControlSet\Services whose Start is a
// 4-byte number other than 4, in registry order, duplicates kept.
std::vector<std::string> list_service_executables();

// True when an entry begins with the folder (trailing separators dropped,
// lower-cased) followed by "\".
bool service_runs_from_folder(const std::vector<std::string>& service_paths, std::string_view carpeta);

}  // namespace apps
