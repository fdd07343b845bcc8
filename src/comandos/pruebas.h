#pragma once
// This library's test seams, for test binaries only: the program's code never
// includes this header, and pruebas.cpp, which defines the seams, is linked into
// test binaries alone (the program links sin_pruebas.cpp).

namespace comandos {

// Gathering threads that a system refusing new threads would not give.
void fail_gathering_threads_for_test(bool fallar);
// How many callers wait now for another's Google Drive measure (defined
// beside that count, in respaldo_drive.cpp).
int callers_sharing_for_test();

}  // namespace comandos
