#pragma once
// Time and identifiers.
#include <cstdint>
#include <string>

namespace plataforma {

// Whole seconds since 1970-01-01 UTC from the (injectable) wall clock; 0 before 1970.
std::uint64_t unix_now_secs();

// 32 lower-case hexadecimal digits from the system's random source.
std::string new_random_id();

}  // namespace plataforma
