#pragma once
// App links ("quorvane://abrir/<screen>"), the folder after --analizar, and
// what a second launch asks of the running window.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell.h"

namespace app {

inline constexpr std::string_view PREFIJO_ENLACE = "quorvane://abrir/";

// The screen a link names (lower case), or nothing.
std::optional<std::string> handle_deep_link(std::string_view argumento);
// Blanks then double quotes removed at both ends; "D:" becomes "D:\".
std::string normalize_requested_folder(std::string_view argumento);
// Some argument, without its surrounding double quotes, begins with "quorvane:".
bool has_app_link(const std::vector<std::string>& argumentos);

struct Pedido {
  std::optional<std::string> carpeta;
  std::optional<std::string> pantalla;
};
// The folder after the first --analizar (none with an app link present) and
// the first accepted link's screen. Position 0 (the executable) counts too.
Pedido requested_from_arguments(const std::vector<std::string>& argumentos);

// The running window's side of a second launch: the window comes forward,
// then analizar-carpeta and abrir-pantalla as the arguments ask.
void on_second_instance(ShellHost& shell, const std::vector<std::string>& argumentos);
void show_main_window(ShellHost& shell);

}  // namespace app

namespace app {
// Some entry of the taskbar's pinned-shortcut folder has "quorvane" in its name.
bool anclada_en_barra();
}  // namespace app
