/*
 * Supplies the program's document source: empty, which selects the embedded documents.
 */
#include "idioma/costuras.h"

namespace idioma::costuras {

FuenteDocumentos document_source() { return {}; }

}  // namespace idioma::costuras
