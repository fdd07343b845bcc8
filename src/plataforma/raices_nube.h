#pragma once
// Cloud sync roots the system records: the sync-root manager and OneDrive
// accounts of the registry store, the OneDrive variables and Dropbox's
// settings file. (The drive list adds virtual cloud drives above the layer.)
#include <string>
#include <string_view>
#include <vector>

namespace plataforma {

struct RaizNube {
  std::string nombre;
  std::string ruta;  // without trailing backslashes
  bool es_onedrive = false;
  bool todo_en_la_nube = false;  // a virtual cloud drive
  bool a_demanda = false;        // files may be online-only
  std::string prefijo;           // ruta lower-cased and one "\"
};

// Appends a root unless its folder is missing; a repeated prefix only raises
// a_demanda of the root already listed.
void add_cloud_root(std::vector<RaizNube>& lista, std::string_view ruta, std::string_view nombre, bool es_onedrive,
                    bool todo_en_la_nube, bool a_demanda);

// The registry store's roots (sync-root manager, then OneDrive accounts).
void add_registered_cloud_roots(std::vector<RaizNube>& lista);
// The OneDrive variables, then both Dropbox settings files.
void add_configured_cloud_roots(std::vector<RaizNube>& lista);

// The `prefijo`s of both sets, for the protected-path rule; cached for 30
// seconds on the monotonic clock. Never fails.
std::vector<std::string> cloud_root_prefixes();
void forget_cloud_root_prefixes();

}  // namespace plataforma
