#pragma once
// The power manager's scheme calls that each system answers its own way: the
// system's (powrprof on Windows) where the registry is the system's, else
// the registry store's keys (energia.cpp). For the layer only.
#include <cstdint>

#include "win/energia.h"

namespace win::energia_lado {

struct EsquemasDelSistema {
  Resultado<Guid> (*activo)();
  CodigoError (*nombre)(const Guid& esquema, std::uint8_t* buffer, std::uint32_t* tam);
  CodigoError (*capa)(Guid* salida);
};
// Null where there is none (Linux: the store is the registry).
const EsquemasDelSistema* esquemas_del_sistema();

}  // namespace win::energia_lado
