#pragma once
// What the command bodies ask of the desktop: the window, the tray, the
// scheduled task and the Explorer entry belong to the program above this
// folder, which hands an implementation in; the language, the portable mode
// and the machine policy have real defaults here.
#include <optional>
#include <string>

#include "lib/ajustes.h"

namespace comandos {

class Escritorio {
 public:
  virtual ~Escritorio() = default;

  virtual void cerrar_igual() = 0;
  virtual bool anclada_en_barra() = 0;
  virtual void apply_tray_setting(bool on) = 0;
  // Nothing on success, else the error text.
  virtual std::optional<std::string> set_scheduled_task(const lib::Ajustes& ajustes) = 0;
  virtual std::optional<std::string> set_context_menu(bool agregar) = 0;

  virtual void set_language(const std::string& idioma);
  virtual bool es_portable();
  virtual bool politica_activa();
};

}  // namespace comandos
