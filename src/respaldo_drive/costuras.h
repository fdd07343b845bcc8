#pragma once
// What this library reads of its test seams: test binaries link pruebas.cpp,
// where the *_for_test setters fill them; the program links sin_pruebas.cpp,
// where each answers "nothing set". Only this library's .cpp files include it.
#include <sqlite3.h>

namespace respaldo_drive::costuras {

// sqlite3_step, or what a test answers instead.
int step(sqlite3_stmt* s);

}  // namespace respaldo_drive::costuras
