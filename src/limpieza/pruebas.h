#pragma once
// This library's test seams, for test binaries only: the program's code never
// includes this header, and pruebas.cpp, which defines the seams, is linked into
// test binaries alone (the program links sin_pruebas.cpp).
#include <chrono>
#include <cstdint>
#include <functional>

namespace limpieza {

// Hung outside tools: shorter limits (0 puts the normal one back).
void set_outside_command_limits_for_test(std::uint64_t ollama_segundos, std::uint64_t contenedor_segundos);
// The clock the Recycle Bin capacity caches read (empty: the steady clock).
void set_capacity_clock_for_test(std::function<std::chrono::steady_clock::time_point()> reloj);

}  // namespace limpieza
