#pragma once
// What is installed on this computer, as the leftover step and the file
// notes compare names with it.
#include <string>
#include <string_view>
#include <vector>

namespace restos {

// The name's letters and digits alone (ASCII or any Unicode alphabetic or
// numeric character), lower-cased with the full mapping.
std::string match_key(std::string_view nombre);

// The first character upper-cased (full mapping; it may grow), the rest as
// it is.
std::string capitalize_first(std::string_view texto);

// The DisplayName of every sub-key of the three Uninstall views, lower-cased,
// in view then enumeration order. A view that cannot be opened adds nothing.
std::vector<std::string> list_uninstall_entries();

// Every name the registry and the program folders give for installed
// programs, in no particular order.
std::vector<std::string> installed_names();
// The sorted, distinct match keys of those names and of their words.
std::vector<std::string> installed_name_tokens(const std::vector<std::string>& nombres);
// Whether a folder whose match key is `clave` belongs to an installed program.
bool name_is_installed(const std::vector<std::string>& tokens, std::string_view clave);

// The folder named by an InstallLocation, DisplayIcon or UninstallString
// value: the last component, after stepping up from a file; empty for none.
std::string folder_name_from_value(std::string_view valor);

}  // namespace restos
