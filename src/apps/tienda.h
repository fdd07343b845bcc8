#pragma once
// The current user's removable Store apps, through PowerShell's
// Get-AppxPackage and each package's own manifest.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/inventario_tipos.h"

namespace apps {

// The script PowerShell runs, as one -Command argument.
extern const std::string_view kGuionTienda;

struct PaqueteTienda {
  std::string Name;
  std::string PackageFullName;
  std::optional<std::string> InstallLocation, Publisher, Version;
};

// Never fails: PowerShell that cannot start, runs past 60 s, writes more than
// 16 MiB or anything but the expected JSON gives an empty list.
std::vector<InstalledApp> list_store_apps();
// The script's output (already decoded) -> its packages, or none when the
// whole output is refused.
std::optional<std::vector<PaqueteTienda>> parse_appx_packages(std::string_view salida);
std::optional<InstalledApp> read_appx_manifest(const PaqueteTienda& p);
std::optional<std::string> manifest_element_text(std::string_view manifiesto, std::string_view elemento);
std::optional<std::string> resolve_indirect_string(std::string_view name, std::string_view full_name,
                                                   std::string_view texto);
std::string readable_package_name(std::string_view name);
std::string publisher_from_identity(std::string_view publisher);

}  // namespace apps
