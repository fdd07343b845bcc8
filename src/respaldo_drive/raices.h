#pragma once
// The folders Google Drive for desktop backs up from this computer, read
// from a private copy of its settings database (its own files are only ever
// copied, never opened).
#include <functional>
#include <string>
#include <vector>

struct sqlite3_stmt;

namespace respaldo_drive {

// Paths as Drive stored them, trimmed, in row order; a repeat that differs
// only in ASCII letter case is dropped. Never fails: any trouble gives a
// shorter or empty list. Calls in one process run one at a time, each in a
// fresh owner-only folder under TEMP that is gone when it returns.
std::vector<std::string> read_google_drive_roots();

}  // namespace respaldo_drive
