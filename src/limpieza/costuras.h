#pragma once
// What this library reads of its test seams: test binaries link pruebas.cpp,
// where the *_for_test setters fill them; the program links sin_pruebas.cpp,
// where each answers "nothing set". Only this library's .cpp files include it.
#include <chrono>
#include <cstdint>

namespace limpieza::costuras {

// The time limits of the outside cleaners: `normal` unless a test set one.
std::uint64_t ollama_seconds(std::uint64_t normal);
std::uint64_t container_seconds(std::uint64_t normal);
// The clock the Recycle Bin capacity cache ages by.
std::chrono::steady_clock::time_point capacity_now();

}  // namespace limpieza::costuras
