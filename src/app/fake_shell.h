#pragma once
// A shell that only records: window state, events, tray and menus,
// notifications, the exit. Tests drive the handlers through it.
#include <mutex>
#include <optional>
#include <utility>

#include "app/shell.h"

namespace app {

class FakeShell : public ShellHost {
 public:
  struct Evento {
    std::string nombre;
    nlohmann::ordered_json payload;
  };

  bool ventana_existe() override;
  bool mostrar_ventana() override;
  bool ocultar_ventana() override;
  bool restaurar_ventana() override;
  bool enfocar_ventana() override;
  bool cerrar_ventana() override;
  bool emitir(std::string_view evento, const nlohmann::ordered_json& payload) override;
  bool bandeja_existe() override;
  bool crear_bandeja(const Menu& menu, std::string_view tooltip) override;
  bool poner_menu_bandeja(const Menu& menu) override;
  void quitar_bandeja() override;
  bool mostrar_aviso(const Aviso& aviso) override;
  void salir(int codigo) override;

  // The user closes the window: the close handler decides.
  void pedir_cierre();

  // What happened, copied under the lock (the tray refresher runs on its own thread).
  std::vector<std::string> pasos() const;  // window steps in order: "mostrar", "ocultar", ...
  std::vector<Evento> eventos() const;
  std::optional<Menu> menu_bandeja() const;  // nothing when there is no icon
  int bandejas_creadas() const;
  std::vector<Aviso> avisos() const;
  std::optional<int> codigo_salida() const;
  bool visible() const;
  bool existe() const;
  std::string tooltip() const;

  // Faults to inject.
  bool sin_ventana = false;
  bool falla_crear_bandeja = false;
  bool falla_aviso = false;

 private:
  mutable std::mutex m_;
  std::vector<std::string> pasos_;
  std::vector<Evento> eventos_;
  std::optional<Menu> menu_;
  std::string tooltip_;
  int creadas_ = 0;
  std::vector<Aviso> avisos_;
  std::optional<int> salida_;
  bool visible_ = true;
  bool cerrada_ = false;
};

}  // namespace app
