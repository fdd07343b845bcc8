#pragma once
// What the program writes under HKEY_CURRENT_USER\Software\Classes: the
// notification identity, the URL protocol "quorvane" and the Explorer
// right-click entry on folders and drives.
#include <optional>
#include <string>
#include <string_view>

namespace app {

inline constexpr std::string_view CLAVE_IDENTIDAD = "Software\\Classes\\AppUserModelId\\com.quorvane.app";
inline constexpr std::string_view CLAVE_PROTOCOLO = "Software\\Classes\\quorvane";
inline constexpr std::string_view CLAVE_CLIC_CARPETA = "Software\\Classes\\Directory\\shell\\Quorvane";
inline constexpr std::string_view CLAVE_CLIC_DISCO = "Software\\Classes\\Drive\\shell\\Quorvane";
inline constexpr std::string_view ICONO_AVISOS = "icono-avisos.png";

// The path to start the program again: the Store app alias for a Store copy
// when it exists, else the running executable; empty when unknown.
std::string helper_executable_path();

// The identity this process's windows and notifications are grouped under
// (SetCurrentProcessExplicitAppUserModelID): the application identifier,
// except in a Store copy, whose package gives its own.
void set_process_identity();

// Identity and protocol for an installed copy; a Store or portable copy
// writes nothing. Never fails to its caller.
void register_app_identity(const std::string& carpeta_datos);
// The same writes for a known executable (empty: nothing is written).
void write_app_identity(const std::string& carpeta_datos, const std::string& ejecutable);

// Adds (in the current language) or removes the right-click entry. Nothing
// on success, else the error text.
std::optional<std::string> set_context_menu(bool agregar);
std::optional<std::string> write_context_menu(bool agregar, const std::string& programa, bool de_la_tienda);

}  // namespace app
