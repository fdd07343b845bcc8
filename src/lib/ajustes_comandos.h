#pragma once
// obtener_ajustes and guardar_ajustes: the held settings, and a whole new
// record from the settings screen applied to the desktop and saved.
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/ajustes.h"
#include "lib/comandos.h"

namespace lib {

class Estado;

// What a save changes outside the record; the program wires the real ones.
struct EfectosAjustes {
  std::function<void(const std::string& idioma)> set_language;
  std::function<void(bool on)> apply_tray_setting;
  // Nothing on success, else the error text.
  std::function<std::optional<std::string>(const Ajustes&)> set_scheduled_task;
  std::function<std::optional<std::string>(bool agregar)> set_context_menu;
  std::function<bool()> es_portable;
  std::function<bool()> politica_activa;
};

comandos::Respuesta obtener_ajustes(Estado& estado, const EfectosAjustes& efectos);
comandos::Respuesta guardar_ajustes(Estado& estado, const nlohmann::json& nuevos, const EfectosAjustes& efectos);

}  // namespace lib
