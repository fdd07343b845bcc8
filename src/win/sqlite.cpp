#include "win/sqlite.h"

#include <sqlite3.h>

#include "win/rutas.h"

namespace win {

int open_sqlite(std::string_view ruta, int flags, sqlite3** db) {
  *db = nullptr;
  const auto host = host_path(ruta);
  if (!host) return SQLITE_CANTOPEN;
  return sqlite3_open_v2(host->c_str(), db, flags, nullptr);
}

}  // namespace win
