#pragma once
// What this library reads of its test seams: test binaries link pruebas.cpp,
// where the *_for_test setters fill them; the program links sin_pruebas.cpp,
// where each answers "nothing set". Only this library's .cpp files include it
// (and pruebas.h, for the documents' type).
#include <functional>
#include <string>
#include <string_view>

namespace idioma {

// Where the dictionaries' documents come from: a language code's text.
using FuenteDocumentos = std::function<std::string(std::string_view code)>;

}  // namespace idioma

namespace idioma::costuras {

// The dictionary documents a test gives instead of the embedded ones (empty: none).
FuenteDocumentos document_source();
// Drops every loaded dictionary (diccionarios.cpp): the next lookup reads the documents again.
void drop_loaded_documents();

}  // namespace idioma::costuras
