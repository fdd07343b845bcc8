#pragma once
// The process entry: the run mode, and the windowed application.
#include <memory>
#include <string>
#include <vector>

namespace comandos {
class Estado;
}

namespace app {

int run_process(const std::vector<std::string>& argumentos);
int run_app(const std::vector<std::string>& argumentos);

// The set-up of the windowed start: migration, the data files the commands
// need, settings and language, the identity, the requested folder and screen.
std::unique_ptr<comandos::Estado> setup_app(const std::vector<std::string>& argumentos);
class Escritorio;
// The window's desktop as run_app sets it up: the state, the drive list the
// tray lines are read from, and the shell's handlers.
void wire_desktop(Escritorio& escritorio, comandos::Estado& estado);

// The lock file in the data folder that the open window holds.
inline constexpr const char* ARCHIVO_INSTANCIA = "instancia.lock";

// The name of this user's single-instance channel for a data folder.
std::string instance_channel_name(const std::string& carpeta_datos);

}  // namespace app
