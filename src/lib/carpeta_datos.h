#pragma once
// Where the program keeps its own files: the per-user data folder, or the
// portable folder beside the executable. Plain queries: nothing is created.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "win/resultado.h"
#include "win/ruta_windows.h"

namespace lib {

inline constexpr std::string_view MARCA_PORTABLE = "quorvane-portable";
inline constexpr std::string_view CARPETA_PORTABLE = "Quorvane-datos";
inline constexpr std::string_view CARPETA_USUARIO = "com.quorvane.app";
inline constexpr std::string_view CARPETA_TEMPORAL = "quorvane";
inline constexpr std::string_view CARPETA_WEBVIEW = "webview";

// Family name of the Store package this process runs in; decided once.
// This build never runs inside a package, so the answer comes from a
// provider the start-up may set before the first use (none by default).
std::optional<std::string> store_package_identity();

// The portable data folder, decided once per process; absent when not portable.
std::optional<std::string> portable_data_folder();

// The decision itself, from the executable's path and the Store identity:
// "Quorvane-datos" beside the executable when "quorvane-portable" lies there
// (links followed; a folder of that name does not count).
std::optional<std::string> decide_portable_folder(std::optional<std::string_view> ejecutable, bool es_de_la_tienda);

// The data folder in use, read at every call: portable folder, else
// APPDATA\com.quorvane.app, else the temporary folder\quorvane.
std::string data_dir();

// Windows path join with one backslash between the parts.
using win::join_path;

}  // namespace lib
