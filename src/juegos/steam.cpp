/*
 * Lists Steam's installed games from its own text files. It gathers possible Steam folders, reads
 * the last play times of each folder's users, follows the library lists, and turns each app
 * manifest into a game. One Escaneo lives through the whole scan, so its sets remove duplicate
 * libraries and app ids across Steam folders too. Unreadable files and incomplete manifests are
 * skipped. Order matters: whichever library or manifest comes first wins.
 */
#include "juegos/steam.h"

#include <algorithm>
#include <map>
#include <set>

#include "juegos/archivos.h"
#include "juegos/vdf.h"
#include "lib/ascii.h"
#include "plataforma/registro_acceso.h"
#include "plataforma/texto.h"
#include "plataforma/texto_windows.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/proceso.h"
#include "win/ruta_windows.h"

namespace juegos {

namespace {

std::string barras_invertidas(std::string t) {
  std::replace(t.begin(), t.end(), '/', '\\');
  return t;
}

std::optional<std::string> valor_de(const win::HKEY& raiz, std::string_view clave, win::DWORD acceso,
                                    std::string_view valor) {
  auto k = plataforma::open_registry_key(raiz, clave, acceso);
  if (!k) return std::nullopt;
  return registry_text(*k, valor);
}

std::optional<VdfDocumento> leer_vdf(std::string_view ruta) {
  auto t = read_utf8_file(ruta, kTopeVdf);
  if (!t) return std::nullopt;
  return parse_vdf(std::move(*t));
}

// Candidates run from the registry to the environment to a fixed path. Several usually name the
// same folder, so one is kept only if it has a "steamapps" folder and its key is new; the first
// spelling stays.
std::vector<std::string> carpetas_steam() {
  std::vector<std::string> candidatas;
  if (auto v = valor_de(win::kHkeyCurrentUser, "Software\\Valve\\Steam", win::kKeyRead, "SteamPath"))
    candidatas.push_back(barras_invertidas(*v));
  if (auto v = valor_de(win::kHkeyLocalMachine, "SOFTWARE\\Valve\\Steam", win::kKeyRead | win::kKeyWow6432key,
                        "InstallPath"))
    candidatas.push_back(*v);
  for (const char* variable : {"ProgramFiles(x86)", "ProgramFiles"})
    if (auto v = win::GetEnvironmentVariableW(variable)) candidatas.push_back(win::join_path(*v, "Steam"));
  candidatas.emplace_back("C:\\Program Files (x86)\\Steam");
  std::vector<std::string> r;
  std::set<std::string> aceptadas;
  for (auto& c : candidatas)
    if (win::is_directory(win::join_path(c, "steamapps")) && aceptadas.insert(steam_folder_key(c)).second)
      r.push_back(std::move(c));
  return r;
}

// App id -> the latest LastPlayed of every user of this Steam folder.
std::map<std::string, std::uint64_t> ultimas_partidas(const std::string& steam) {
  std::map<std::string, std::uint64_t> r;
  const std::string usuarios = win::join_path(steam, "userdata");
  std::vector<std::string> nombres;
  each_entry(usuarios, [&](const std::string& n, bool) { nombres.push_back(n); });
  for (const auto& n : nombres) {
    auto v = leer_vdf(win::join_path(win::join_path(win::join_path(usuarios, n), "config"), "localconfig.vdf"));
    if (!v) continue;
    const VdfValue* x = &v->raiz();
    // Once a block is missing x stays null, so the remaining steps do nothing and the user is
    // skipped.
    for (const char* paso : {"UserLocalConfigStore", "Software", "Valve", "Steam", "apps"})
      if (x) x = vdf_block(*x, paso);
    if (!x) continue;
    // Inside one file a later entry for an id replaces an earlier one; between users the larger
    // time wins. Times of 100 and 250 from two users give 250.
    std::map<std::string, std::uint64_t> archivo;
    for (const auto& e : x->bloque()) {
      if (!e.value.es_bloque() || !parse_store_id(e.key)) continue;
      if (auto t = vdf_number(e.value, "LastPlayed")) archivo[std::string(plataforma::trim_unicode_space(e.key))] = *t;
    }
    for (const auto& [id, t] : archivo) r[id] = std::max(r[id], t);
  }
  return r;
}

// The folder must be a single path component, because it is joined below "steamapps\common".
// Separators, a colon or ".." could lead the path out of there.
bool carpeta_de_juego_valida(std::string_view d) {
  return !d.empty() && d != "." && d != ".." && d.find_first_of("\\/:") == std::string_view::npos;
}

// Leaves out Steam's runtimes and shared components, which are installed like games. The space in
// "Proton " matters: "Proton 8.0" is excluded, but a game called "Protonica" is not.
bool excluido(std::string_view id, std::string_view nombre) {
  return id == "228980" || nombre == "Proton" || nombre.starts_with("Steamworks Common Redistributables") ||
         nombre.starts_with("Proton ") || nombre.starts_with("Steam Linux Runtime");
}

struct Escaneo {
  // `bibliotecas` holds folder keys and `tomadas` app ids; both are shared by successive steam()
  // calls.
  std::set<std::string> bibliotecas, tomadas;
  std::vector<InstalledGame> juegos;

  void manifiesto(const std::string& biblioteca, const std::string& ruta,
                  const std::map<std::string, std::uint64_t>& partidas) {
    auto v = leer_vdf(ruta);
    if (!v) return;
    const VdfValue* app = vdf_block(v->raiz(), "AppState");
    if (!app) return;
    auto id = vdf_text(*app, "appid");
    if (!id || !parse_store_id(*id)) return;
    auto dir = vdf_text(*app, "installdir");
    if (!dir || !carpeta_de_juego_valida(*dir)) return;
    auto nombre = vdf_text(*app, "name");
    // A manifest without a name is still listed, under its id: "Steam 440".
    const std::string n = nombre && !nombre->empty() ? *nombre : "Steam " + *id;
    const auto tam = vdf_number(*app, "SizeOnDisk");
    const auto jugado = vdf_number(*app, "LastPlayed");
    const auto actualizado = vdf_number(*app, "LastUpdated");
    // Comes before the id is claimed, so an excluded entry leaves no trace in `tomadas`.
    if (excluido(*id, n)) return;
    // The first manifest of an app id claims it, even when its folder is gone.
    if (!tomadas.insert(*id).second) return;
    const std::string carpeta = win::join_path(win::join_path(win::join_path(biblioteca, "steamapps"), "common"), *dir);
    if (!win::is_directory(carpeta)) return;
    InstalledGame g = make_game_entry("steam", *id, n, carpeta);
    g.bytes = tam.value_or(0);
    // A stated size of 0 counts as known; only a missing SizeOnDisk leaves the size unknown.
    g.tam_conocido = tam.has_value();
    g.ultimo_uso = jugado;
    // Takes the later of the manifest's time and the users' time: none and 500 give 500, 700 and
    // 500 give 700. Without a user entry the manifest's value stays, even if absent.
    if (auto it = partidas.find(*id); it != partidas.end()) g.ultimo_uso = std::max(jugado.value_or(0), it->second);
    g.actualizado = actualizado;
    juegos.push_back(std::move(g));
  }

  void steam(const std::string& carpeta) {
    const auto partidas = ultimas_partidas(carpeta);
    // The Steam folder is itself a library and goes first, so it is scanned even when neither list
    // file can be read.
    std::vector<std::string> lista{carpeta};
    for (const char* lugar : {"steamapps", "config"})
      if (auto v = leer_vdf(win::join_path(win::join_path(carpeta, lugar), "libraryfolders.vdf")))
        if (const VdfValue* b = vdf_block(v->raiz(), "libraryfolders"))
          for (auto& p : vdf_library_paths(*b)) lista.push_back(barras_invertidas(std::move(p)));
    for (const auto& biblioteca : lista) {
      // A library named in both list files, or by two Steam folders, is scanned once. Its games
      // get the play times of the Steam folder that reached it first.
      if (!bibliotecas.insert(steam_folder_key(biblioteca)).second) continue;
      const std::string apps = win::join_path(biblioteca, "steamapps");
      std::vector<std::string> manifiestos;
      each_entry(apps, [&](const std::string& n, bool) {
        const std::string l = lib::ascii_lower(n);
        if (l.starts_with("appmanifest_") && l.ends_with(".acf")) manifiestos.push_back(n);
      });
      for (const auto& m : manifiestos) manifiesto(biblioteca, win::join_path(apps, m), partidas);
    }
  }
};

}  // namespace

// Gives different spellings of one folder the same key for the duplicate checks. When the final
// path cannot be obtained the given text is used, so the key still exists but may differ from that
// of another spelling. Use it for comparing, not for opening files, since it is lower-cased.
std::string steam_folder_key(std::string_view ruta) {
  auto final = win::final_path_name(ruta);
  std::string t = final ? *final : win::utf8_lossy(ruta);
  t = std::string(win::trim_trailing_separators(t));
  return plataforma::to_lower_unicode(t);
}

std::vector<InstalledGame> scan_steam_library() {
  Escaneo e;
  for (const auto& s : carpetas_steam()) e.steam(s);
  return std::move(e.juegos);
}

}  // namespace juegos
