#pragma once
// The installed-applications list: the Uninstall entries of three registry
// views and the removable Store apps, with size, install date, last use and
// whether each runs by itself, largest first.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/inventario_tipos.h"

namespace apps {

// Never fails: whatever cannot be read leaves entries out or fields empty.
std::vector<InstalledApp> list_installed_apps();
nlohmann::ordered_json aplicaciones();

// ---- the pieces, for tests ----
// The date of an InstallDate text as 12:00 UTC of that day.
std::optional<std::int64_t> parse_install_date(std::string_view texto);
// An EstimatedSize text: optional "+", then digits, within 64 bits.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view texto);
// The program a DisplayIcon names (icon index cut), or none.
std::optional<std::string> icon_program(std::string_view icono);

}  // namespace apps
