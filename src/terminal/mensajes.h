#pragma once
// The terminal's error lines, shared by its commands.
#include <string_view>

#include "terminal/terminal.h"

namespace terminal {

// QUORVANE_IDIOMA when set (and UTF-8), else the settings' language.
void choose_language();

// "quorvane: " + the text + a line end, on the error output.
void error_message(const Entorno& e, std::string_view texto);
// The unknown-option message naming the argument; answers 2.
int refuse_option(const Entorno& e, std::string_view opcion);

}  // namespace terminal
