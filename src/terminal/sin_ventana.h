#pragma once
// One whole analysis with no window, no events and no saved history, written
// as one JSON document (--prueba, and the terminal's analysis).
#include <string>
#include <vector>

#include "win/resultado.h"

namespace terminal {

// Writes the document to `archivo` (created or truncated, its folder must
// exist). When it cannot, prints "no se pudo escribir la salida" with the
// system's text on the error output and answers the error code.
win::CodigoError run_headless_analysis(const std::vector<std::string>& carpetas, const std::string& archivo);

// An output the user named that could not be written (any code but success):
// "no se pudo escribir la salida" with the system's text, one line on the
// error output. Answers the code.
win::CodigoError report_output_failure(win::CodigoError s);

}  // namespace terminal
