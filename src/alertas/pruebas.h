#pragma once
// This library's test seams, for test binaries only: the program's code never
// includes this header, and pruebas.cpp, which defines the seams, is linked into
// test binaries alone (the program links sin_pruebas.cpp).
#include <chrono>

namespace alertas {

// A shorter limit for one send, for a server that never answers (zero: the
// shipped one).
void set_send_limit_for_test(std::chrono::milliseconds limite);

}  // namespace alertas
