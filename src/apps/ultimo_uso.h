#pragma once
// The traces Windows leaves of program use (UserAssist, the compatibility
// assistant's launch list, Prefetch) gathered into one record per inventory
// run, with the services that start by themselves, and the lookups over it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace apps {

using Avistamientos = std::vector<std::pair<std::string, std::int64_t>>;

struct AppLastUse {
  Avistamientos by_path;      // lower-cased absolute program paths
  Avistamientos by_package;   // lower-cased "<family>!<app id or program>"
  Avistamientos by_shortcut;  // lower-cased shortcut names without ".lnk"
  std::vector<std::string> service_paths;
  std::map<std::string, std::int64_t> by_program_name;  // "NAME.EXE" -> latest
  bool prefetch_seen = false;
};

// Gathers everything; never fails (a source that cannot be read adds nothing).
AppLastUse collect_app_last_use();

// ---- the pieces, for tests ----
// ROT13 of the ASCII letters; everything else unchanged.
std::string rot13(std::string_view texto);
// The last-run time of a UserAssist value: bytes 60 to 67 of 68 or more, as a
// FILETIME; none before 1970 or at 0 Unix seconds.
std::optional<std::int64_t> userassist_time(std::string_view datos);
// The accepted (path, time) lines of PcaAppLaunchDic.txt, in order.
Avistamientos parse_launch_list(std::string_view bytes);
// One sighting classified and placed (shortcut, package, path or program name).
void add_sighting(AppLastUse& uso, std::string_view nombre, std::int64_t cuando);
// "NOTEPAD.EXE-D8414F97.pf" -> "NOTEPAD.EXE"; none without ".PF" or "-".
std::optional<std::string> prefetch_program_name(std::string_view archivo);

// First piece, "_", last piece when there are more than two pieces; else unchanged.
std::string store_package_family(std::string_view nombre);
// Latest time of the shortcuts matching the display name.
std::optional<std::int64_t> latest_use_by_shortcut_name(const Avistamientos& by_shortcut, std::string_view nombre);
// Latest time of the non-installer programs inside the folder.
std::optional<std::int64_t> latest_use_in_folder(const Avistamientos& by_path, std::string_view carpeta);

// The later of two optional times (a present one wins).
std::optional<std::int64_t> later(std::optional<std::int64_t> a, std::optional<std::int64_t> b);

}  // namespace apps
