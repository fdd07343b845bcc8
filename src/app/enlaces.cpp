#include "app/enlaces.h"
#include "plataforma/texto.h"

namespace app {
namespace {

using plataforma::trim_ascii_space;

std::string_view sin_comillas(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

using plataforma::to_lower_unicode;

constexpr std::string_view PANTALLAS[] = {"discos", "analizar", "evolucion", "historial", "sugerencias"};

}  // namespace

std::optional<std::string> handle_deep_link(std::string_view argumento) {
  std::string_view s = sin_comillas(trim_ascii_space(argumento));
  if (!s.starts_with(PREFIJO_ENLACE)) return std::nullopt;
  s.remove_prefix(PREFIJO_ENLACE.size());
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  if (s.empty()) return std::nullopt;
  std::string nombre = to_lower_unicode(s);
  for (auto p : PANTALLAS)
    if (nombre == p) return nombre;
  return std::nullopt;
}

std::string normalize_requested_folder(std::string_view argumento) {
  std::string r(sin_comillas(trim_ascii_space(argumento)));
  if (r.size() == 2 && r[1] == ':') r += '\\';
  return r;
}

bool has_app_link(const std::vector<std::string>& argumentos) {
  for (const auto& a : argumentos)
    if (sin_comillas(a).starts_with("quorvane:")) return true;
  return false;
}

Pedido requested_from_arguments(const std::vector<std::string>& argumentos) {
  Pedido p;
  const bool enlace = has_app_link(argumentos);
  for (std::size_t i = 0; i < argumentos.size(); ++i)
    if (argumentos[i] == "--analizar") {
      if (!enlace && i + 1 < argumentos.size()) p.carpeta = normalize_requested_folder(argumentos[i + 1]);
      break;
    }
  for (const auto& a : argumentos)
    if (auto pantalla = handle_deep_link(a)) {
      p.pantalla = std::move(pantalla);
      break;
    }
  return p;
}

void show_main_window(ShellHost& shell) {
  if (!shell.ventana_existe()) return;
  shell.mostrar_ventana();
  shell.restaurar_ventana();
  shell.enfocar_ventana();
}

void on_second_instance(ShellHost& shell, const std::vector<std::string>& argumentos) {
  show_main_window(shell);
  Pedido p = requested_from_arguments(argumentos);
  if (p.carpeta) shell.emitir("analizar-carpeta", *p.carpeta);
  if (p.pantalla) shell.emitir("abrir-pantalla", *p.pantalla);
}

}  // namespace app

#include "win/archivos.h"
#include "win/entorno.h"

namespace app {

bool anclada_en_barra() {
  auto appdata = win::GetEnvironmentVariableW("APPDATA");
  if (!appdata) return false;
  auto h = win::FindFirstFileExW(*appdata + "\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar");
  if (!h) return false;
  win::WIN32_FIND_DATAW d;
  while (h->FindNextFileW(d))
    if (to_lower_unicode(d.cFileName).find("quorvane") != std::string::npos) return true;
  return false;
}

}  // namespace app
