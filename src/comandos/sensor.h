#pragma once
// `sensor_almacenamiento`: the current user's Storage Sense settings, read
// from the registry and never changed.
#include "lib/comandos.h"

namespace comandos {

// {activo, frecuencia, temporales, papelera_dias, descargas_dias}; never fails.
Respuesta sensor_almacenamiento();

}  // namespace comandos
