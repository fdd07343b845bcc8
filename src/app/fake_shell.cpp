#include "app/fake_shell.h"

namespace app {

bool FakeShell::ventana_existe() {
  std::lock_guard l(m_);
  return !sin_ventana && !cerrada_;
}

#define PASO(nombre, efecto)                 \
  std::lock_guard l(m_);                     \
  if (sin_ventana || cerrada_) return false; \
  pasos_.push_back(nombre);                  \
  efecto;                                    \
  return true;

bool FakeShell::mostrar_ventana() { PASO("mostrar", visible_ = true) }
bool FakeShell::ocultar_ventana() { PASO("ocultar", visible_ = false) }
bool FakeShell::restaurar_ventana() { PASO("restaurar", (void)0) }
bool FakeShell::enfocar_ventana() { PASO("enfocar", (void)0) }
#undef PASO

bool FakeShell::cerrar_ventana() {
  if (!ventana_existe()) return false;
  pedir_cierre();
  return true;
}

void FakeShell::pedir_cierre() {
  bool impedir = al_pedir_cierre ? al_pedir_cierre() : false;
  std::lock_guard l(m_);
  pasos_.push_back(impedir ? "cierre-impedido" : "cerrada");
  if (!impedir) {
    cerrada_ = true;
    visible_ = false;
    // The only window: closing it ends the application.
    if (!salida_) salida_ = 0;
  }
}

bool FakeShell::emitir(std::string_view evento, const nlohmann::ordered_json& payload) {
  std::lock_guard l(m_);
  eventos_.push_back({std::string(evento), payload});
  return true;
}

bool FakeShell::bandeja_existe() {
  std::lock_guard l(m_);
  return menu_.has_value();
}

bool FakeShell::crear_bandeja(const Menu& menu, std::string_view tooltip) {
  std::lock_guard l(m_);
  if (falla_crear_bandeja) return false;
  menu_ = menu;
  tooltip_ = tooltip;
  ++creadas_;
  return true;
}

bool FakeShell::poner_menu_bandeja(const Menu& menu) {
  std::lock_guard l(m_);
  if (!menu_) return false;
  menu_ = menu;
  return true;
}

void FakeShell::quitar_bandeja() {
  std::lock_guard l(m_);
  menu_.reset();
}

bool FakeShell::mostrar_aviso(const Aviso& aviso) {
  std::lock_guard l(m_);
  if (falla_aviso) return false;
  avisos_.push_back(aviso);
  return true;
}

void FakeShell::salir(int codigo) {
  std::lock_guard l(m_);
  if (!salida_) salida_ = codigo;
}

std::vector<std::string> FakeShell::pasos() const {
  std::lock_guard l(m_);
  return pasos_;
}
std::vector<FakeShell::Evento> FakeShell::eventos() const {
  std::lock_guard l(m_);
  return eventos_;
}
std::optional<Menu> FakeShell::menu_bandeja() const {
  std::lock_guard l(m_);
  return menu_;
}
int FakeShell::bandejas_creadas() const {
  std::lock_guard l(m_);
  return creadas_;
}
std::vector<Aviso> FakeShell::avisos() const {
  std::lock_guard l(m_);
  return avisos_;
}
std::optional<int> FakeShell::codigo_salida() const {
  std::lock_guard l(m_);
  return salida_;
}
bool FakeShell::visible() const {
  std::lock_guard l(m_);
  return visible_;
}
bool FakeShell::existe() const {
  std::lock_guard l(m_);
  return !cerrada_ && !sin_ventana;
}
std::string FakeShell::tooltip() const {
  std::lock_guard l(m_);
  return tooltip_;
}

}  // namespace app
