#pragma once
// What this library reads of its test seams: test binaries link pruebas.cpp,
// where the *_for_test setters fill them; the program links sin_pruebas.cpp,
// where each answers "nothing set". Only this library's .cpp files include it.
#include <chrono>
#include <functional>

namespace lib::costuras {

// The clock of a progress pacer made without one (empty: the steady clock).
std::function<std::chrono::steady_clock::time_point()> pacer_clock();

}  // namespace lib::costuras
