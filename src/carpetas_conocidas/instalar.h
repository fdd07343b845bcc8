#pragma once
// Storing a signed rule or known-folder document received by the interface,
// as the web file pair of the data folder. Status words answer the usual
// outcomes; errors are texts.
#include <string>
#include <string_view>

#include "lib/comandos.h"
#include "reglas/web.h"
#include "win/resultado.h"

namespace carpetas_conocidas {

// `analisis_en_curso`: the number of analyses running in this process;
// `clave`: the key the pair must be signed with.
comandos::Respuesta instalar_reglas_web(const std::string& carpeta_datos, unsigned analisis_en_curso,
                                        std::string_view tipo, std::string_view contenido, std::string_view firma,
                                        const reglas::WebPublicKey& clave = reglas::kClaveWeb);

}  // namespace carpetas_conocidas
