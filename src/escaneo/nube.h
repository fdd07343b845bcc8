#pragma once
// Cloud sync roots: the folders that a sync client keeps, found in the
// registry store, the drive list and the clients' own settings files.
#include <string>
#include <string_view>
#include <vector>

namespace escaneo {

struct RaizNube {
  std::string nombre;
  std::string ruta;     // without trailing backslashes
  bool es_onedrive = false;
  bool todo_en_la_nube = false;  // a virtual cloud drive
  bool a_demanda = false;        // files may be online-only
  std::string prefijo;           // ruta lower-cased and one "\"
};

// Never fails; cached for 30 seconds on the monotonic clock.
std::vector<RaizNube> find_cloud_roots();
// Drops the cache (tests, and callers that know the roots changed).
void forget_cloud_roots();

// Appends a root unless its folder is missing; a repeated prefix only raises
// a_demanda of the root already listed.
void add_cloud_root(std::vector<RaizNube>& lista, std::string_view ruta, std::string_view nombre,
                    bool es_onedrive, bool todo_en_la_nube, bool a_demanda);

}  // namespace escaneo
