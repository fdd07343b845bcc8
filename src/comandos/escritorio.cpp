/*
 * Default language, portable-mode and policy answers, passed straight to the shared libraries; an
 * implementation may override them.
 */
#include "comandos/escritorio.h"

#include "idioma/idioma.h"
#include "lib/carpeta_datos.h"

namespace comandos {

void Escritorio::set_language(const std::string& idioma) { idioma::set_language(idioma); }
bool Escritorio::es_portable() { return lib::portable_data_folder().has_value(); }
bool Escritorio::politica_activa() { return lib::read_policy(lib::program_data_dir()); }

}  // namespace comandos
