/*
 * Turns a store name, an action and an id into a link that the Windows shell hands to the store's
 * client. abrir_tienda settles the action and the look-only mode before anything is launched, then
 * builds the link. Uninstalling a GOG game first tries the game's own uninstaller, found through
 * the registry, and falls back to the GOG link when there is none. Both routes end in shell_open,
 * and its failure codes become messages for the user.
 */
#include "juegos/tienda.h"

#include "idioma/idioma.h"
#include "juegos/archivos.h"
#include "juegos/epic_gog.h"
#include "juegos/vdf.h"
#include "plataforma/registro_acceso.h"
#include "plataforma/texto.h"
#include "win/shell_ejecutar.h"
#include "win/ruta_windows.h"

namespace juegos {

namespace {

std::string no_reconocido() {
  return idioma::pick_language_text("No se reconoce el juego. Actualiza la lista.",
                                    "The game isn't recognized. Refresh the list.");
}

std::string nombre_de_tienda(std::string_view t) {
  if (t == "steam") return "Steam";
  if (t == "epic") return "Epic Games";
  return "GOG Galaxy";
}

// The GOG game's own uninstaller, when its registry path is a usable local one.
std::optional<std::string> desinstalador_gog(std::uint64_t id) {
  auto k = plataforma::open_registry_key(win::kHkeyLocalMachine, std::string(kClaveGog) + "\\" + std::to_string(id),
                                         win::kKeyRead | win::kKeyWow6432key);
  if (!k) return std::nullopt;
  auto ruta = registry_text(*k, "path");
  if (!ruta) return std::nullopt;
  const std::string_view r = plataforma::trim_unicode_space(*ruta);
  // Two leading slashes of either kind mark a network or device path, refused before the file
  // check below would touch it.
  if (r.starts_with("\\\\") || r.starts_with("//") || !is_absolute(r)) return std::nullopt;
  std::string archivo = win::join_path(r, "unins000.exe");
  if (!is_regular_file(archivo)) return std::nullopt;
  return archivo;
}

}  // namespace

std::intptr_t shell_open(std::string_view objetivo, const std::optional<std::string>& carpeta) {
  return win::ShellExecuteW("open", objetivo, "", carpeta, win::kSwShowNormal);
}

std::optional<std::string> start_game_uninstaller(std::string_view ruta) {
  std::optional<std::string> carpeta;
  if (const auto p = ruta.find_last_of("\\/"); p != std::string_view::npos) {
    carpeta = std::string(ruta.substr(0, p));
    if (carpeta->size() == 2 && (*carpeta)[1] == ':') *carpeta += '\\';
  }
  const auto codigo = shell_open(ruta, carpeta);
  // ShellExecuteW reports success as a value above 32; 2 and 3 are file or path not found, 5 is
  // access denied.
  if (codigo > 32) return std::nullopt;
  if (codigo == 2 || codigo == 3) return idioma::translate_builtin("No se encontró el desinstalador en el disco.");
  if (codigo == 5)
    return idioma::translate_builtin(
        "Windows no dio permiso para abrir el desinstalador (puede que se haya cancelado el aviso de permisos).");
  return idioma::fill_text_placeholders("No se pudo abrir el desinstalador (código {codigo}).",
                                        "Couldn't open the uninstaller (code {codigo}).",
                                        {{"codigo", std::to_string(codigo)}});
}

std::variant<Resultado, std::string> abrir_tienda(bool solo_mirar, std::string_view tienda, std::string_view accion,
                                                  std::string_view id) {
  if (accion != "ver" && accion != "desinstalar") return no_reconocido();
  const bool quitar = accion == "desinstalar";
  // Look-only mode refuses just the uninstall; "ver" still opens the store.
  if (quitar && solo_mirar) return idioma::translate_builtin("Quorvane está en modo \"sólo mirar\".");
  std::string enlace;
  if (tienda == "steam") {
    auto n = parse_store_id(id);
    if (!n) return no_reconocido();
    // The link carries the parsed number, not the caller's text, so " 007 " becomes 7 and nothing
    // but digits gets in.
    enlace = (quitar ? "steam://uninstall/" : "steam://nav/games/details/") + std::to_string(*n);
  } else if (tienda == "epic") {
    // Both actions open the library here, and the id is neither used nor checked.
    enlace = std::string(kEsquemaEpic) + "://store/library";
  } else if (tienda == "gog") {
    auto n = parse_store_id(id);
    if (!n) return no_reconocido();
    if (quitar)
      if (auto archivo = desinstalador_gog(*n)) {
        // Once an uninstaller was found, its failure is the answer; the link is not tried after
        // it.
        if (auto error = start_game_uninstaller(*archivo)) return *error;
        return Resultado{"desinstalador"};
      }
    enlace = "goggalaxy://openGameView/" + std::to_string(*n);
  } else {
    return no_reconocido();
  }
  const auto codigo = shell_open(enlace, std::nullopt);
  if (codigo > 32) return Resultado{"tienda"};
  const idioma::PlaceholderValues valores = {{"tienda", nombre_de_tienda(tienda)}, {"codigo", std::to_string(codigo)}};
  // 31 means that no program is registered for the link's scheme.
  if (codigo == 2 || codigo == 3 || codigo == 31)
    return idioma::fill_text_placeholders("No se pudo abrir {tienda}: puede que no esté instalada en este equipo.",
                                          "Couldn't open {tienda}: it may not be installed on this computer.", valores);
  return idioma::fill_text_placeholders("No se pudo abrir {tienda} (código {codigo}).",
                                        "Couldn't open {tienda} (code {codigo}).", valores);
}

}  // namespace juegos
