#pragma once
// ShellExecuteExW: hands a program and its command-line text to the shell and
// returns at once; nothing waits for what was started.
//
// On this machine every call is first written, as the exact Windows command
// line, to the file named in QUORVANE_SHELL_LOG (host path; one JSON line
// {"linea": ..., "codigo": ...} per call), so tests see what Windows would
// have run. explorer.exe is answered here: with a desktop session (DISPLAY or
// WAYLAND_DISPLAY) its target folder or file is opened with xdg-open;
// ms-settings: and shell: targets have no equivalent and only get recorded.
// Any other program is started from the drive map through CreateProcessW.
#include <optional>
#include <string>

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

// The command line a call hands to the program: the program (in double quotes
// when it holds a blank), then one space and the parameters when there are any.
std::string shell_command_line(const SHELLEXECUTEINFOW& info);

}  // namespace win
