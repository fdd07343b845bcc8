#pragma once
// This library's test seams, for test binaries only: the program's code never
// includes this header, and pruebas.cpp, which defines the seams, is linked into
// test binaries alone (the program links sin_pruebas.cpp).
#include <cstddef>
#include <optional>

namespace mft::paginas {

// A table copy's save stops dead at its n-th write (half of it written), as
// if the process were killed there. Nothing: no limit.
void set_write_limit_for_test(std::optional<std::size_t> n);
// Writes counted since the limit was last set.
std::size_t writes_for_test();

}  // namespace mft::paginas
