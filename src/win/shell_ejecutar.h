#pragma once
// ShellExecuteExW: hands a program and its command-line text to the shell and
// returns at once; nothing waits for what was started.
//
// Every call is written, as the exact Windows command line, to the file named
// in QUORVANE_SHELL_LOG when it is set (host path; one JSON line {"linea":
// ..., "codigo": ..., "carpeta": working folder or null} per call), so tests
// see what was run. On Windows the shell itself starts the program; with the
// log set, explorer.exe is only recorded and link schemes are answered from
// the registry as below, so a test opens no window. On Linux explorer.exe is
// answered here: with a desktop session (DISPLAY or WAYLAND_DISPLAY) its
// target folder or file is opened with xdg-open; ms-settings: and shell:
// targets have no equivalent and only get recorded. Any other program is
// started from the drive map through CreateProcessW.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "win/resultado.h"

namespace win {

inline constexpr DWORD kSeeMaskNoasync = 0x100;
inline constexpr DWORD kSeeMaskFlagNoUi = 0x400;

struct SHELLEXECUTEINFOW {
  DWORD fMask = kSeeMaskFlagNoUi;
  std::string lpVerb = "open";
  std::string lpFile;        // Windows path of the program
  std::string lpParameters;  // the rest of the command line, used exactly as given
  std::optional<std::string> lpDirectory;
};

// ERROR_SUCCESS once the program was started; ERROR_FILE_NOT_FOUND when it
// does not exist; the start's own code otherwise.
CodigoError ShellExecuteExW(const SHELLEXECUTEINFOW& info);

// ShellExecuteW's instance codes: above 32 is success.
inline constexpr std::intptr_t kShellInstanciaExito = 42;
inline constexpr std::intptr_t kSeErrNoAssoc = 31;
inline constexpr int kSwShowNormal = 1;

// ShellExecuteW (no owner window), answering the shell's instance code. A
// "scheme:" target opens nothing here: ms-settings: answers 42, another
// scheme 42 when Software\Classes\<scheme> of HKCU or HKLM holds
// "URL Protocol", else 31. A file target starts as ShellExecuteExW does: 2
// for a missing file, 3 when its folder is missing too, 5 under
// QUORVANE_CONSENTIMIENTO=rechazar (the elevation prompt refused). Empty
// parameters pass none. The code is what the log line records.
std::intptr_t ShellExecuteW(std::string_view verbo, std::string_view objetivo, std::string_view parametros,
                            const std::optional<std::string>& carpeta, int mostrar = kSwShowNormal);

// The command line a call hands to the program: the program (in double quotes
// when it holds a blank), then one space and the parameters when there are any.
std::string shell_command_line(const SHELLEXECUTEINFOW& info);

namespace interno {
// Layer only, each system's own steps (shell_ejecutar_posix.cpp,
// shell_ejecutar_win32.cpp). The start of an existing file, unlogged.
CodigoError shell_start(const SHELLEXECUTEINFOW& info, int mostrar);
// The system's own answer for a link, or nothing to answer it from the registry.
std::optional<std::intptr_t> shell_open_link(const SHELLEXECUTEINFOW& info, int mostrar);
// 0 when the target is an existing file; else ERROR_FILE_NOT_FOUND, or
// ERROR_PATH_NOT_FOUND when its folder is missing too.
DWORD shell_missing_file(std::string_view ruta);
// One line appended to QUORVANE_SHELL_LOG, when it is set.
void shell_log(const std::string& linea, std::uint64_t codigo, const std::optional<std::string>& carpeta);
}  // namespace interno

}  // namespace win
