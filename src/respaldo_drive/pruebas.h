#pragma once
// This library's test seams, for test binaries only: the program's code never
// includes this header, and pruebas.cpp, which defines the seams, is linked into
// test binaries alone (the program links sin_pruebas.cpp).
#include <functional>

struct sqlite3_stmt;

namespace respaldo_drive {

// Stands in for sqlite3_step on the roots' copy (nullptr: the real one), so
// a busy answer in the middle of the rows can be staged.
void set_step_for_test(std::function<int(sqlite3_stmt*)> paso);

}  // namespace respaldo_drive
