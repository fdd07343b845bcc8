#pragma once
// What this library reads of its test seams: test binaries link pruebas.cpp,
// where the *_for_test setters fill them; the program links sin_pruebas.cpp,
// where each answers "nothing set". Only this library's .cpp files include it.

namespace comandos::costuras {

// True while a test makes the diagnosis's gathering threads fail to start.
bool gathering_threads_fail();

}  // namespace comandos::costuras
