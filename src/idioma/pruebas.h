#pragma once
// This library's test seams, for test binaries only: the program's code never
// includes this header, and pruebas.cpp, which defines the seams, is linked into
// test binaries alone (the program links sin_pruebas.cpp).
#include "idioma/costuras.h"

namespace idioma {

// Swaps the documents the dictionaries are made from; the caches are made
// again from the new source. Not for use while other threads translate.
void replace_document_source_for_tests(FuenteDocumentos source);  // empty: embedded

}  // namespace idioma
