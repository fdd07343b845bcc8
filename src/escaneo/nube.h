#pragma once
// Cloud sync roots: the folders that a sync client keeps, found in the
// registry store, the drive list and the clients' own settings files (all
// but the drive list answered by the layer).
#include <string>
#include <string_view>
#include <vector>

#include "plataforma/raices_nube.h"

namespace escaneo {

using plataforma::add_cloud_root;
using plataforma::RaizNube;

// Never fails; cached for 30 seconds on the monotonic clock.
std::vector<RaizNube> find_cloud_roots();
// Drops the cache (tests, and callers that know the roots changed).
void forget_cloud_roots();

}  // namespace escaneo
