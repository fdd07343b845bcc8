#pragma once
// This library's test seams, for test binaries only: the program's code never
// includes this header, and pruebas.cpp, which defines the seams, is linked into
// test binaries alone (the program links sin_pruebas.cpp).
#include <chrono>
#include <functional>

namespace superficie {

// The pause before a suspect block is read again (tests advance their clock instead).
void set_reread_sleep_for_test(std::function<void(std::chrono::milliseconds)> dormir);
// Forgets the identities borrado_comprobar kept (defined beside them, in
// borrado.cpp): each test starts with no disk allowed.
void forget_checked_identities_for_test();

}  // namespace superficie
