#pragma once
// The scheduled analysis task "Quorvane - análisis programado", written as a
// task definition and handed to schtasks.exe.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/ajustes.h"

namespace app {

inline constexpr std::string_view NOMBRE_TAREA = "Quorvane - análisis programado";

struct FechaHora {
  int anio, mes, dia, hora, minuto;
};

// "HH:MM" with hour < 24 and minute < 60, else 13:00.
std::pair<int, int> read_task_time(std::string_view hora);
// Today at the chosen time when it has already come, else yesterday.
FechaHora start_boundary(const FechaHora& ahora, int hora, int minuto);
// The definition as UTF-8 text (LF line ends); semanal: Mondays, else daily.
std::string task_definition(const FechaHora& inicio, bool semanal, std::string_view programa);
// UTF-16LE with its byte-order mark.
std::string utf16le_with_bom(std::string_view utf8);

// What running one tool gave: nothing when it could not be started.
struct SalidaHerramienta {
  std::uint32_t codigo = 0;
  std::string errores;               // its error output, as UTF-8
  std::optional<std::string> fallo;  // set when it could not start or ran past its limit
};

// A tool that never ends must not hold the settings screen (or the start) for ever.
inline constexpr std::uint64_t LIMITE_SCHTASKS_SEGUNDOS = 60;

// Runs a Windows tool (resolved under the Windows folder) without a window,
// its error output captured, ended past the limit.
SalidaHerramienta run_tool_capturing_errors(std::string_view herramienta, const std::vector<std::string>& argumentos,
                                            std::uint64_t limite_segundos);
struct ServiciosTarea {
  // Runs schtasks.exe with these arguments (with a time limit).
  std::function<std::optional<SalidaHerramienta>(const std::vector<std::string>&)> schtasks;
  std::function<FechaHora()> ahora;       // local time
  std::function<std::string()> programa;  // helper_executable_path
  std::function<std::string()> temporal;  // the user's temporary folder
  std::function<std::string()> id_nuevo;  // 32 hex digits
  // Folder and file work; answer an error text or nothing.
  std::function<std::optional<std::string>(const std::string&)> crear_carpeta;
  std::function<std::optional<std::string>(const std::string&, const std::string&)> escribir;
  std::function<void(const std::string&)> borrar_archivo;
  std::function<void(const std::string&)> borrar_carpeta;
};

// The services of this machine: schtasks.exe through the process runner,
// the local clock, the temporary folder, the layer's files.
ServiciosTarea real_task_services();

// Nothing on success, else the error text.
std::optional<std::string> set_scheduled_task(const lib::Ajustes& ajustes, const ServiciosTarea& s);
std::optional<std::string> set_scheduled_task(const lib::Ajustes& ajustes);

}  // namespace app
