#pragma once
// The process environment as a Windows program sees it. The Windows names
// (USERPROFILE, APPDATA, LOCALAPPDATA, TEMP, TMP, SystemRoot, SystemDrive,
// ProgramData, ProgramFiles, ...) are derived from the host's: USERPROFILE =
// $HOME, APPDATA = $XDG_CONFIG_HOME (~/.config), LOCALAPPDATA = $XDG_DATA_HOME
// (~/.local/share), TEMP = TMP = $TMPDIR (/tmp), SystemRoot = the stand-in
// tool folder, each in Windows form. A host variable of the Windows name
// itself overrides the derivation; SetEnvironmentVariableW changes the view of
// this process only (a nullopt value removes the variable).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win {

std::optional<std::string> GetEnvironmentVariableW(std::string_view name);
void SetEnvironmentVariableW(std::string_view name, std::optional<std::string_view> value);

// SHGetKnownFolderPath: "Desktop", "Documents", "Downloads", "Music",
// "Pictures", "Videos", "Profile", "RoamingAppData", "LocalAppData",
// "ProgramData", "ProgramFiles", "Windows", "Temp". Windows form; XDG user
// dirs where the host has them.
std::optional<std::string> SHGetKnownFolderPath(std::string_view folder_id);

// GetUserDefaultLocaleName: "es-AR" from LC_ALL/LC_MESSAGES/LANG
// ("es_AR.UTF-8"); QUORVANE_LOCALE overrides for tests; nothing when unset
// or "C"/"POSIX".
std::optional<std::string> GetUserDefaultLocaleName();

// GetModuleFileNameW(NULL): the running executable, Windows form.
std::optional<std::string> executable_path();

// The process's arguments in UTF-8. Windows hands main() its argv in the ANSI
// code page, so there they come from CommandLineToArgvW(GetCommandLineW());
// on Linux argv is already UTF-8 and is taken as it is.
std::vector<std::string> command_line_arguments(int argc, char** argv);

std::uint32_t GetCurrentProcessId();
// GetProcessAffinityMask: how many processors this process may run on (at
// least 1), fewer than the machine has when it is pinned to some.
unsigned process_processor_count();
// OpenProcess + GetExitCodeProcess == STILL_ACTIVE: whether a process of that
// id runs now (one we may not open still counts as running).
bool process_is_running(std::uint32_t pid);

// GetTempPathW: TMP, TEMP, USERPROFILE, then the Windows folder; Windows form
// with a trailing backslash.
std::string GetTempPathW();

// GetSystemDirectoryW: the machine's System32 folder (the stand-in tool
// folder's), Windows form, no trailing backslash. Unlike SystemRoot, no
// variable of the user's environment changes it.
std::string GetSystemDirectoryW();

// A host variable (HOME, XDG_*, QUORVANE_*) as this process sees it: what
// SetEnvironmentVariableW put in place wins over the real environment. The
// layer reads its own switches through this, so a test may set them either way.
std::optional<std::string> host_variable(std::string_view name);

// What SetEnvironmentVariableW changed in this process (upper-cased name ->
// value, nullopt = removed), for the process runner to hand to children.
std::map<std::string, std::optional<std::string>> environment_overrides();

}  // namespace win
