#include "win/programa_suelto.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace win {
namespace {

Resultado<int> lanzar(const std::string& programa, const std::vector<std::string>& argumentos) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(programa.c_str()));
  for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&acciones, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so a terminal's Ctrl+C to us does not reach it twice.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  int e = posix_spawnp(&pid, programa.c_str(), &acciones, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  posix_spawnattr_destroy(&attr);
  if (e != 0) return Resultado<int>::fallo(error_from_errno(e));
  return static_cast<int>(pid);
}

}  // namespace

std::string app_mode_browser() { return "chromium"; }

Resultado<int> start_detached(const std::string& programa, const std::vector<std::string>& argumentos) {
  return lanzar(programa, argumentos);
}

bool is_running(int pid) {
  if (pid <= 0) return false;
  int st = 0;
  pid_t r = ::waitpid(pid, &st, WNOHANG);
  return r == 0;
}

void stop_detached(int pid) {
  if (!is_running(pid)) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 50 && is_running(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (is_running(pid)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

bool desktop_notification(const std::string& titulo, const std::string& cuerpo) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) return false;
  // gdbus takes GVariant text: strings as quoted literals.
  auto literal = [](const std::string& s) {
    std::string r = "'";
    for (char c : s) {
      if (c == '\'' || c == '\\') r += '\\';
      r += c;
    }
    return r + "'";
  };
  auto pid = lanzar("gdbus", {"call", "--session", "--dest", "org.freedesktop.Notifications", "--object-path",
                              "/org/freedesktop/Notifications", "--method", "org.freedesktop.Notifications.Notify",
                              "'Quorvane'", "0", "''", literal(titulo), literal(cuerpo), "[]", "{}", "-1"});
  if (!pid) return false;
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    int st = 0;
    pid_t r = ::waitpid(*pid, &st, WNOHANG);
    if (r == *pid) return WIFEXITED(st) && WEXITSTATUS(st) == 0;
    if (r < 0 || std::chrono::steady_clock::now() > limite) {
      ::kill(*pid, SIGKILL);
      ::waitpid(*pid, nullptr, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace win
