/*
 * Collects installed games from Epic's JSON manifests and GOG's registry sub-keys, then has the
 * folders measured. Each source skips an entry it cannot read or accept and continues with the
 * next. Add-ons are left out, and a game is listed just when its folder exists. An unknown size
 * stays at 0 with tam_conocido false until measure_game_folders runs on the joined list.
 */
#include "juegos/epic_gog.h"

#include <algorithm>
#include <set>

#include "juegos/archivos.h"
#include "juegos/tamanos.h"
#include "juegos/vdf.h"
#include "lib/ascii.h"
#include "lib/json_estricto.h"
#include "plataforma/registro_acceso.h"
#include "plataforma/texto.h"
#include "win/entorno.h"
#include "win/archivos.h"
#include "win/ruta_windows.h"

namespace juegos {

namespace {

std::string recortado(std::string_view t) { return std::string(plataforma::trim_unicode_space(t)); }

// A missing key, a value of another type and a blank string all give "", so callers need a single
// emptiness test.
std::string texto_de(const nlohmann::json& o, const char* clave) {
  auto it = o.find(clave);
  return it != o.end() && it->is_string() ? recortado(it->get<std::string>()) : std::string();
}

// Accepts an unsigned JSON number or a string of decimal digits with an optional plus sign.
// Anything else, such as -5 or "12 MB", gives 0, which epic() treats as unknown.
std::uint64_t tamano_epic(const nlohmann::json& o) {
  auto it = o.find("InstallSize");
  if (it == o.end()) return 0;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (!it->is_string()) return 0;
  std::string_view t = plataforma::trim_unicode_space(it->get_ref<const std::string&>());
  if (t.starts_with('+')) t.remove_prefix(1);
  if (t.empty()) return 0;
  std::uint64_t n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
    const unsigned d = static_cast<unsigned>(c - '0');
    // Tests before multiplying, so n cannot wrap. At n = 1844674407370955161 a next digit of 5
    // still fits, reaching UINT64_MAX exactly, while 6 lowers the limit to 1844674407370955160 and
    // gives 0.
    if (n > (UINT64_MAX - d) / 10) return 0;
    n = n * 10 + d;
  }
  return n;
}

// One matching category is enough, in any letter case; entries that are not strings are passed
// over.
bool es_complemento(const nlohmann::json& o) {
  auto it = o.find("AppCategories");
  if (it == o.end() || !it->is_array()) return false;
  for (const auto& c : *it) {
    if (!c.is_string()) continue;
    const std::string l = lib::ascii_lower(c.get<std::string>());
    if (l == "addons" || l == "digitalextras" || l == "engines" || l == "plugins") return true;
  }
  return false;
}

std::vector<InstalledGame> epic() {
  std::vector<InstalledGame> r;
  const std::string datos = win::GetEnvironmentVariableW("ProgramData").value_or("C:\\ProgramData");
  const std::string carpeta = win::join_path(datos, "Epic\\EpicGamesLauncher\\Data\\Manifests");
  std::vector<std::string> nombres;
  each_entry(carpeta, [&](const std::string& n, bool) {
    if (lib::ascii_lower(n).ends_with(".item")) nombres.push_back(n);
  });
  std::set<std::string> vistas;
  for (const auto& n : nombres) {
    auto texto = read_utf8_file(win::join_path(carpeta, n), kTopeManifiestoEpic);
    if (!texto) continue;
    // Leading byte-order marks are removed because they are not part of the JSON grammar.
    std::string_view t = *texto;
    while (t.starts_with("\xEF\xBB\xBF")) t.remove_prefix(3);
    auto j = lib::parse_json_strict(t, {});
    if (!j || !j->is_object()) continue;
    auto ubicacion = j->find("InstallLocation");
    if (ubicacion == j->end() || !ubicacion->is_string()) continue;
    const std::string app = texto_de(*j, "AppName");
    std::string lugar = recortado(ubicacion->get<std::string>());
    if (app.empty() || lugar.empty()) continue;
    // A manifest that names another app as its main game describes an add-on. An empty name or the
    // app's own name marks the game itself.
    if (const std::string principal = texto_de(*j, "MainGameAppName"); !principal.empty() && principal != app) continue;
    if (app.starts_with("UE_") || es_complemento(*j)) continue;
    std::string nombre = texto_de(*j, "DisplayName");
    if (nombre.empty()) nombre = app;
    const std::uint64_t tam = tamano_epic(*j);
    std::replace(lugar.begin(), lugar.end(), '/', '\\');
    if (!win::is_directory(lugar)) continue;
    // Runs after the folder check, so a stale manifest whose folder is gone does not claim the app
    // name and hide a later valid one.
    if (!vistas.insert(app).second) continue;
    InstalledGame g = make_game_entry("epic", app, std::move(nombre), lugar);
    g.bytes = tam;
    g.tam_conocido = tam != 0;
    r.push_back(std::move(g));
  }
  return r;
}

// The last component of a path; none for a drive root.
std::optional<std::string> ultimo_nombre(std::string_view ruta) {
  ruta = win::trim_trailing_separators(ruta);
  const auto p = ruta.find_last_of("\\/");
  if (p == std::string_view::npos) return std::nullopt;
  return std::string(ruta.substr(p + 1));
}

std::vector<InstalledGame> gog() {
  std::vector<InstalledGame> r;
  constexpr win::DWORD kAcceso = win::kKeyRead | win::kKeyWow6432key;
  auto juegos = plataforma::open_registry_key(win::kHkeyLocalMachine, kClaveGog, kAcceso);
  if (!juegos) return r;
  plataforma::each_subkey_name(*juegos, [&](const std::string& id) {
    if (!parse_store_id(id)) return;
    auto k = plataforma::open_registry_subkey(*juegos, id, kAcceso);
    if (!k) return;
    // A GOG entry with a non-blank dependsOn belongs to another game and is not listed by itself.
    if (auto d = registry_text(*k, "dependsOn"); d && !plataforma::trim_unicode_space(*d).empty()) return;
    const std::string ruta = recortado(registry_text(*k, "path").value_or(""));
    // is_absolute also accepts two leading backslashes, so the second test is what limits games to
    // drive paths.
    if (!is_absolute(ruta) || ruta.starts_with("\\\\") || !win::is_directory(ruta)) return;
    std::string nombre = recortado(registry_text(*k, "gameName").value_or(""));
    // Falls back to the folder's name, then to the store id: "D:\Juegos\Gothic" without a gameName
    // is shown as "Gothic".
    if (nombre.empty()) nombre = ultimo_nombre(ruta).value_or(id);
    InstalledGame g = make_game_entry("gog", id, std::move(nombre), ruta);
    g.desinstalador = is_regular_file(win::join_path(ruta, "unins000.exe"));
    r.push_back(std::move(g));
  });
  return r;
}

}  // namespace

std::vector<InstalledGame> scan_epic_gog_games() {
  auto r = epic();
  for (auto& g : gog()) r.push_back(std::move(g));
  measure_game_folders(r);
  return r;
}

}  // namespace juegos
