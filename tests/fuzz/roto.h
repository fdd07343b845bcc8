#pragma once
// A broken invariant ends the run, so libFuzzer keeps the input that broke it.
#include <cstdlib>

[[noreturn]] inline void roto(const char* que) {
  __builtin_printf("invariante roto: %s\n", que);
  std::abort();
}
