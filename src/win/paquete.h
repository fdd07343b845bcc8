#pragma once
// GetCurrentPackageFamilyName: the family name of the Store package this
// process runs in. Here no process runs in a package unless
// QUORVANE_PAQUETE names one (a non-empty family name), as the layer's
// stand-in for the package the Store installs the program as.
#include <optional>
#include <string>

namespace win {

// Nothing for a process outside a package (APPMODEL_ERROR_NO_PACKAGE).
std::optional<std::string> GetCurrentPackageFamilyName();

}  // namespace win
