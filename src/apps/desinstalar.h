#pragma once
// Starting an application's own uninstaller (or, for a Store app, the
// settings page of installed apps), behind its checks. Only the program that
// check_uninstaller returned is started, through the shell, never through a
// command shell, with its arguments as one text.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace apps {

struct UninstallCommand {
  enum class Tipo { programa, msi } tipo = Tipo::programa;
  std::string program;  // as written: a path or a bare file name
  std::string arguments;
  std::string product_code;  // "{GUID}" in upper case, for msi
  bool operator==(const UninstallCommand&) const = default;
};

// The program and its arguments, or none when the text cannot be understood.
std::optional<UninstallCommand> parse_uninstall_command(std::string_view texto);

struct Desinstalador {
  std::string programa;  // full path
  std::string argumentos;
};
// The full path to start, or the message that refuses it.
std::variant<Desinstalador, std::string> check_uninstaller(const UninstallCommand& c);

// ShellExecuteW "open"; nothing on success, else the message.
std::optional<std::string> open_uninstaller(std::string_view objetivo, std::string_view argumentos,
                                            const std::optional<std::string>& carpeta);

// The command's body: nothing once the uninstaller (or settings page) was
// started, else the message.
std::optional<std::string> desinstalar(bool solo_mirar, std::string_view id);

}  // namespace apps
