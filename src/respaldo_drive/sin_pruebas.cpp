/*
 * Passes each statement step straight to SQLite and returns its result code unchanged.
 */
#include "respaldo_drive/costuras.h"

namespace respaldo_drive::costuras {

int step(sqlite3_stmt* s) { return sqlite3_step(s); }

}  // namespace respaldo_drive::costuras
