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
class WebShell;
// What the window's calls reach once the shell listens: the state set up,
// the desktop wired, the command bodies plugged into the shell's calls, then
// the settling of what a killed run left started as an operation of its own
// (comandos/pendientes.h), so the window answers from its first call. The
// destructor waits for that settling.
class SesionVentana {
 public:
  SesionVentana(WebShell& shell, const std::vector<std::string>& argumentos);
  ~SesionVentana();
  SesionVentana(const SesionVentana&) = delete;
  SesionVentana& operator=(const SesionVentana&) = delete;
  comandos::Estado& estado();
  Escritorio& escritorio();

 private:
  struct Partes;
  std::unique_ptr<Partes> partes_;
};
// The window's desktop as run_app sets it up: the state, the drive list the
// tray lines are read from, and the shell's handlers.
void wire_desktop(Escritorio& escritorio, comandos::Estado& estado);

// The lock file in the data folder that the open window holds.
inline constexpr const char* ARCHIVO_INSTANCIA = "instancia.lock";
// The app-mode browser's profile, in the data folder (a portable copy keeps it in "webview").
inline constexpr const char* CARPETA_NAVEGADOR = "navegador";

// The name of this user's single-instance channel for a data folder.
std::string instance_channel_name(const std::string& carpeta_datos);

}  // namespace app
