#pragma once
// Desktop notifications: the notification document, the identity it is
// shown under, and the test notification of --probar-aviso.
#include <optional>
#include <string>
#include <string_view>

#include "app/shell.h"

namespace app {

struct Boton {
  std::string etiqueta;
  std::string pantalla;
};

struct ToastRequest {
  std::string titulo;
  std::string cuerpo;
  std::optional<Boton> boton;
  std::string pantalla;  // opened by a click on the notification itself
};

// Control characters except tab and line feed dropped, then & < > " ' escaped.
std::string escape_xml(std::string_view texto);
std::string toast_xml(const ToastRequest& aviso);
// The family name + "!Quorvane" for a Store copy, else com.quorvane.app.
std::string toast_identity(const std::optional<std::string>& paquete);

inline constexpr std::string_view IDENTIDAD_RESPALDO =
    "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";

// Never fails to its caller; waits 300 ms after a successful show.
void show_toast(ShellHost& shell, const ToastRequest& aviso);

// The notification of a finished scheduled analysis, with 12 GB.
ToastRequest test_notification_request();

}  // namespace app
