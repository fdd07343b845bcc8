#pragma once
// What this library reads of its test seams: test binaries link pruebas.cpp,
// where the *_for_test setters fill them; the program links sin_pruebas.cpp,
// where each answers "nothing set". Only this library's .cpp files include it.

namespace salud::costuras {

// True while a test makes the activity sampler's thread fail to start.
bool sampler_thread_fails();

}  // namespace salud::costuras
