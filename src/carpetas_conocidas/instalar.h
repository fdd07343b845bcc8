#pragma once
// Storing a signed rule or known-folder document received by the interface,
// as the web file pair of the data folder. Status words answer the usual
// outcomes; errors are texts.
#include <string>
#include <string_view>

#include "lib/comandos.h"
#include "win/resultado.h"

namespace carpetas_conocidas {

// `analisis_en_curso`: the number of analyses running in this process.
comandos::Respuesta instalar_reglas_web(const std::string& carpeta_datos, unsigned analisis_en_curso,
                                      std::string_view tipo, std::string_view contenido, std::string_view firma);

}  // namespace carpetas_conocidas
