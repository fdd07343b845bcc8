// The dictionaries' seam, in test binaries only (see costuras.h).
#include <mutex>

#include "idioma/costuras.h"
#include "idioma/pruebas.h"

namespace idioma {
namespace {
std::mutex g_fuente_m;
FuenteDocumentos g_fuente;
}  // namespace

void replace_document_source_for_tests(FuenteDocumentos source) {
  {
    std::lock_guard l(g_fuente_m);
    g_fuente = std::move(source);
  }
  costuras::drop_loaded_documents();
}

FuenteDocumentos costuras::document_source() {
  std::lock_guard l(g_fuente_m);
  return g_fuente;
}

}  // namespace idioma
