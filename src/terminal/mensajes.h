#pragma once
// What the terminal's commands share: error lines, the language, document members.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "terminal/terminal.h"

namespace terminal {

// QUORVANE_IDIOMA when set (and UTF-8), else the settings' language.
void choose_language();

// "quorvane: " + the text + a line end, on the error output.
void error_message(const Entorno& e, std::string_view texto);
// The unknown-option message naming the argument; answers 2.
int refuse_option(const Entorno& e, std::string_view opcion);

// Members of documents read back: a missing member, or one of another type,
// is nothing, the empty text or 0.
const nlohmann::json* member(const nlohmann::json& o, const char* clave);
std::string text_of(const nlohmann::json& o, const char* clave);
std::uint64_t unsigned_of(const nlohmann::json& o, const char* clave);

}  // namespace terminal
