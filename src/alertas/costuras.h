#pragma once
// What this library reads of its test seams: test binaries link pruebas.cpp,
// where the *_for_test setters fill them; the program links sin_pruebas.cpp,
// where each answers "nothing set". Only this library's .cpp files include it.

namespace alertas::costuras {

// How long one send (Telegram's or the mail server's) may take, in ms.
long send_limit_ms();

}  // namespace alertas::costuras
