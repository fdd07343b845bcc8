#pragma once
// Handing a game to the store client that installed it (its page, or its own
// uninstall flow), or starting a GOG game's own uninstaller. Nothing is
// deleted here; the client or the uninstaller asks the user.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace juegos {

// The Epic Games Launcher's registered link scheme.
inline constexpr std::string_view kEsquemaEpic = "com.epicgames.launcher";

struct Resultado {
  std::string valor;  // "tienda" or "desinstalador"
};
// The result, or the message that refuses it (in the user's language).
std::variant<Resultado, std::string> abrir_tienda(bool solo_mirar, std::string_view tienda, std::string_view accion,
                                                  std::string_view id);

// ShellExecuteW "open", no parameters: the shell's instance code.
std::intptr_t shell_open(std::string_view objetivo, const std::optional<std::string>& carpeta);
// Starts the file in its own folder; nothing on success, else the message.
std::optional<std::string> start_game_uninstaller(std::string_view ruta);

}  // namespace juegos
