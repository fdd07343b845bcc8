#pragma once
// What this library reads of its test seams: test binaries link pruebas.cpp,
// where the *_for_test setters fill them; the program links sin_pruebas.cpp,
// where each answers "nothing set". Only this library's .cpp files include it.
#include <chrono>

namespace superficie::costuras {

// The pause between two reads of a slow zone.
void reread_sleep(std::chrono::milliseconds ms);

}  // namespace superficie::costuras
