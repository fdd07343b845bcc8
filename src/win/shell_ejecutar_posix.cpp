#include "win/shell_ejecutar.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "win/entorno.h"
#include "win/interno.h"
#include "win/proceso.h"
#include "win/ruta_windows.h"
#include "win/rutas.h"

extern char** environ;

namespace win {

namespace interno {

void shell_log(const std::string& linea, std::uint64_t codigo, const std::optional<std::string>& carpeta) {
  auto archivo = host_variable("QUORVANE_SHELL_LOG");
  if (!archivo || archivo->empty()) return;
  nlohmann::json j;
  j["linea"] = linea;
  j["codigo"] = codigo;
  j["carpeta"] = carpeta ? nlohmann::json(*carpeta) : nlohmann::json(nullptr);
  const std::string texto = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  // One write with O_APPEND: calls from several threads never mix their lines.
  int fd = ::open(archivo->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t n = ::write(fd, texto.data(), texto.size());
  (void)n;
  ::close(fd);
}

}  // namespace interno

namespace {

bool hay_escritorio() {
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* s = ::getenv(v);
    if (s && *s) return true;
  }
  return false;
}

std::string nombre_final(std::string_view ruta) { return interno::lower_ascii(last_name(ruta)); }

bool empieza_sin_caso(std::string_view s, std::string_view prefijo) {
  return s.size() >= prefijo.size() && interno::lower_ascii(s.substr(0, prefijo.size())) == prefijo;
}

// xdg-open, left running; a thread of its own reaps it.
void abrir_en_escritorio(const std::string& host) {
  std::vector<char*> argv = {const_cast<char*>("xdg-open"), const_cast<char*>(host.c_str()), nullptr};
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int r = ::posix_spawnp(&pid, "xdg-open", &acciones, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  if (r != 0) return;
  std::thread([pid] {
    int estado = 0;
    ::waitpid(pid, &estado, 0);
  }).detach();
}

// What Explorer would show for its one argument, on the desktop of this machine.
void explorer_en_escritorio(std::string_view parametros) {
  auto argumentos = split_windows_arguments(parametros);
  if (argumentos.empty() || !hay_escritorio()) return;
  std::string objetivo = argumentos.front();
  if (empieza_sin_caso(objetivo, "ms-settings:") || empieza_sin_caso(objetivo, "shell:")) return;
  bool seleccionar = false;
  if (empieza_sin_caso(objetivo, "/select,")) {
    objetivo.erase(0, 8);
    seleccionar = true;
  }
  auto host = host_path(objetivo);
  if (!host) return;
  if (seleccionar) {
    auto barra = host->find_last_of('/');
    if (barra == std::string::npos) return;
    host->erase(barra == 0 ? 1 : barra);
  }
  abrir_en_escritorio(*host);
}

}  // namespace

namespace interno {

CodigoError shell_start(const SHELLEXECUTEINFOW& info, int) {
  if (nombre_final(info.lpFile) == "explorer.exe") {
    explorer_en_escritorio(info.lpParameters);
    return kErrorSuccess;
  }
  InicioProceso inicio;
  inicio.programa = info.lpFile;
  inicio.argumentos = split_windows_arguments(info.lpParameters);
  inicio.salida = Manejador::nulo;
  inicio.carpeta = info.lpDirectory;
  auto p = Proceso::CreateProcessW(inicio);
  // The handle is dropped here: a running child keeps running and is reaped later.
  return p ? kErrorSuccess : p.error();
}

std::optional<std::intptr_t> shell_open_link(const SHELLEXECUTEINFOW&, int) { return std::nullopt; }

DWORD shell_missing_file(std::string_view ruta) {
  auto host = host_path(ruta);
  struct stat st {};
  if (host && ::stat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode)) return kErrorSuccess;
  // A missing folder on the way is ERROR_PATH_NOT_FOUND, as the shell answers.
  std::string padre = host ? *host : std::string();
  const auto barra = padre.find_last_of('/');
  struct stat sp {};
  const bool hay_padre = host && barra != std::string::npos &&
                         ::stat(padre.substr(0, barra == 0 ? 1 : barra).c_str(), &sp) == 0 && S_ISDIR(sp.st_mode);
  return hay_padre ? kErrorFileNotFound : kErrorPathNotFound;
}

}  // namespace interno

}  // namespace win
