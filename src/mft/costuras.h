#pragma once
// What this library reads of its test seams: test binaries link pruebas.cpp,
// where the *_for_test setters fill them; the program links sin_pruebas.cpp,
// where each answers "nothing set". Only this library's .cpp files include it.

namespace mft::costuras {

// What happens to the next write of a table copy's save.
enum class Escritura { entera, media_y_muere, muerta };
Escritura next_write();
// True once a write has died: every later write and flush of the save fails.
bool save_dead();

}  // namespace mft::costuras
