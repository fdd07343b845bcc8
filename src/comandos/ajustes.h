#pragma once
// obtener_ajustes and guardar_ajustes: the held settings, and a whole new
// record from the settings screen applied to the desktop and saved.
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/ajustes.h"
#include "lib/comandos.h"

namespace comandos {

class Estado;
class Escritorio;

comandos::Respuesta obtener_ajustes(Estado& estado, Escritorio& escritorio);
comandos::Respuesta guardar_ajustes(Estado& estado, const nlohmann::json& nuevos, Escritorio& escritorio);

}  // namespace comandos
