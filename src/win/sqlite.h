#pragma once
// sqlite3_open_v2 with a Windows path: the one step of SQLite that touches a
// path, so it goes through the drive map here. Everything else is SQLite's
// own API, called directly by its users.
#include <string_view>

struct sqlite3;

namespace win {

// The path mapped to the host (a Windows build hands the UTF-8 path to
// SQLite unchanged) and opened with the default VFS. SQLITE_CANTOPEN, with
// *db null, for a path no drive maps. As sqlite3_open_v2, *db may be set
// even on failure and must then be closed by the caller.
int open_sqlite(std::string_view ruta, int flags, sqlite3** db);

}  // namespace win
