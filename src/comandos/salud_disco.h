#pragma once
// The disk health commands: one disk's health answer and the count of its
// storage warnings since a moment.
#include <cstdint>
#include <string_view>

#include "lib/comandos.h"

namespace comandos {

// `salud_disco` {numero}: the disk's health answer, or the builder's error.
Respuesta salud_disco(std::string_view carpeta_datos, std::uint32_t numero);
// `avisos_desde` {numero, desde}: never fails; 0 when the log cannot be read.
Respuesta avisos_desde(std::uint32_t numero, std::int64_t desde);

}  // namespace comandos
