#pragma once
// Storing a signed rule or known-folder document received by the interface,
// as the web file pair of the data folder. Status words answer the usual
// outcomes; errors are texts.
#include <string>
#include <string_view>

#include "reglas/respuesta.h"
#include "win/resultado.h"

namespace carpetas_conocidas {

// Writes `bytes` to a temporary file beside `destino` (its extension replaced
// by "tmp" and the process id), flushes it and renames it over `destino`.
win::CodigoError write_via_temp_file(const std::string& destino, std::string_view bytes);
std::string temporary_name_for(const std::string& destino);

// `analisis_en_curso`: the number of analyses running in this process.
reglas::Respuesta instalar_reglas_web(const std::string& carpeta_datos, unsigned analisis_en_curso,
                                      std::string_view tipo, std::string_view contenido, std::string_view firma);

}  // namespace carpetas_conocidas
