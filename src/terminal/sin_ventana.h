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

}  // namespace terminal
