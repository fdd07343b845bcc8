#pragma once
// This library's test seams, for test binaries only: the program's code never
// includes this header, and pruebas.cpp, which defines the seams, is linked into
// test binaries alone (the program links sin_pruebas.cpp).

namespace salud {

// The activity sampler's thread, which a system refusing new threads would not give.
void fail_sampler_thread_for_test(bool fallar);

}  // namespace salud
