#pragma once
// The application shell the program runs in: one window ("main") showing the
// interface, events pushed to its page, a tray icon with a menu, desktop
// notifications and the event loop. FakeShell records everything for tests;
// WebShell serves the interface over local HTTP and opens it in a browser
// window.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/comandos.h"

namespace app {

struct ElementoMenu {
  std::string id;  // empty for a separator
  std::string texto;
  bool habilitado = true;
  bool separador() const { return id.empty(); }
  bool operator==(const ElementoMenu&) const = default;
};
using Menu = std::vector<ElementoMenu>;

struct Aviso {
  std::string identidad;  // application identity it is shown under
  std::string xml;        // the notification document
  std::string titulo;
  std::string cuerpo;
};

class ShellHost {
 public:
  virtual ~ShellHost() = default;

  // The main window. Each call answers false when it failed or when there is
  // no window.
  virtual bool ventana_existe() = 0;
  virtual bool mostrar_ventana() = 0;
  virtual bool ocultar_ventana() = 0;
  virtual bool restaurar_ventana() = 0;
  virtual bool enfocar_ventana() = 0;
  // Asks the window to close; the close request goes to the close handler.
  virtual bool cerrar_ventana() = 0;

  // Sends one event to every page of the application.
  virtual bool emitir(std::string_view evento, const nlohmann::ordered_json& payload) = 0;

  // The tray icon with id "quorvane".
  virtual bool bandeja_existe() = 0;
  virtual bool crear_bandeja(const Menu& menu, std::string_view tooltip) = 0;
  virtual bool poner_menu_bandeja(const Menu& menu) = 0;
  virtual void quitar_bandeja() = 0;

  // Shows a notification; false when the platform refused it.
  virtual bool mostrar_aviso(const Aviso& aviso) = 0;

  // Ends the event loop with this exit code.
  virtual void salir(int codigo) = 0;

  // Handlers the program installs before the loop runs. The close handler
  // answers true to prevent the close.
  std::function<bool()> al_pedir_cierre;
  std::function<void(const std::string& id)> al_elegir_menu;
  std::function<void()> al_clic_bandeja;
  // Calls from the page; false when the name is not a command.
  std::function<bool(comandos::Llamada&)> al_llamar;
};

}  // namespace app
