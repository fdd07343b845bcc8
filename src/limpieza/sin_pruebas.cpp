/*
 * Answers each seam with its everyday value: the caller's own limit, or the steady clock.
 */
#include "limpieza/costuras.h"

namespace limpieza::costuras {

std::uint64_t ollama_seconds(std::uint64_t normal) { return normal; }
std::uint64_t container_seconds(std::uint64_t normal) { return normal; }
std::chrono::steady_clock::time_point capacity_now() { return std::chrono::steady_clock::now(); }

}  // namespace limpieza::costuras
