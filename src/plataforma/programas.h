#pragma once
// The one place that starts outside programs: Windows tools found in the
// Windows folder, PowerShell scripts, commands with a time limit, programs
// waited for, and elevated starts through PowerShell and the consent prompt.
// Never through a command shell (unless the program is cmd.exe itself), never
// with a window; every argument reaches the program as one argument.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace win {
class Archivo;
class CarpetaAbierta;
}  // namespace win

namespace plataforma {

// The bare name of a tool -> its full path in the Windows folder (SystemRoot
// when it looks like "X:...", else "C:\Windows"): powershell.exe and
// explorer.exe in their own places, any other name in System32. A name with
// a slash or a backslash is a path already and comes back unchanged.
std::string system_tool_path(std::string_view nombre);

// A command prepared by the caller: the program's full path (normally from
// system_tool_path) and its arguments.
struct Comando {
  std::string programa;
  std::vector<std::string> argumentos;
  std::vector<std::pair<std::string, std::string>> entorno;  // added for the child
  std::optional<std::string> carpeta;                        // working folder
  // Output bytes kept at most (0: no cap). A program that writes more is
  // ended as soon as it passes them, and the command gives nothing.
  std::uint64_t tope_salida = 0;
  // The executable held as it was checked: started itself, `programa` only
  // names it (InicioProceso::programa_abierto).
  const win::Archivo* programa_abierto = nullptr;
};

struct CommandOutput {
  std::int32_t exit_code = 0;
  std::string output;  // UTF-8 (invalid bytes as U+FFFD), untrimmed; empty when
                       // it did not arrive within 2 s of the program's end
};

// Runs the script hidden (as -EncodedCommand, after a preamble that sets UTF-8
// output and silences errors and progress). The output without leading
// byte-order marks and trimmed, whatever PowerShell's exit code; nothing when
// PowerShell could not start, ran past the limit (it is then ended) or its
// output could not be read.
std::optional<std::string> run_powershell_script(std::string_view script, std::uint64_t limite_segundos);

// Runs the command with standard input and error on the null device and its
// output read back. Nothing when it could not start, ran past the limit or
// wrote more than its output cap (it is then ended, and whatever it started
// that still holds its output).
std::optional<CommandOutput> run_command_with_timeout(Comando comando, std::uint64_t limite_segundos);
// The same started in a held folder (in place of `carpeta`; names in the
// arguments relative to it).
std::optional<CommandOutput> run_command_in_folder_with_timeout(Comando comando, const win::CarpetaAbierta* carpeta,
                                                                std::uint64_t limite_segundos);

// A hung tool here would hold its caller for ever: past this it is ended.
inline constexpr std::uint64_t kLimiteOcultoSegundos = 60;

// Runs the tool (resolved with system_tool_path) with its standard handles
// inherited; true only when it ended with exit code 0 within
// LIMITE_OCULTO_SEGUNDOS.
bool run_hidden_and_wait(std::string_view programa, const std::array<std::string, 4>& argumentos);
// The same without a limit, for a tool that works through a whole large file.
bool run_hidden_and_wait_without_limit(std::string_view programa, const std::array<std::string, 4>& argumentos);
// The same started in a held folder (names in `argumentos` relative to it).
bool run_hidden_in_folder_and_wait_without_limit(std::string_view programa,
                                                 const std::array<std::string, 4>& argumentos,
                                                 const win::CarpetaAbierta& carpeta);

// Starts the program (resolved with system_tool_path) elevated, hidden,
// through PowerShell's Start-Process -Verb RunAs, and waits for it without a
// limit. True only when the program ended with exit code 0; a refused consent
// (1223), a program that could not start and any other code are all false.
// The argument text reaches the program as its command line; the caller has
// checked what it put in it, this only quotes it for PowerShell.
bool run_elevated(std::string_view programa, std::string_view argumentos);
// The same through the PowerShell at this full path (the system folder's,
// for a step that a user's SystemRoot must not redirect).
bool run_elevated_with(std::string_view powershell, std::string_view programa, std::string_view argumentos);

// The one PowerShell script of an elevated start: Start-Process -Verb RunAs,
// hidden, waited for; exit code 1223 when the consent is refused or the start
// fails, else the program's own. Both texts come already quoted for a
// single-quoted PowerShell string.
std::string elevation_script(std::string_view programa, std::string_view argumentos);

}  // namespace plataforma
