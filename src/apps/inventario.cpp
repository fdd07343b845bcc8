/*
 * Builds the list of installed applications from the registry and the Store. Uninstall entries are
 * read from the registry views, filtered, merged when they repeat, and turned one by one into
 * application records. On the way, folders lacking a size or worth a search for programs become
 * jobs for a timed size pass, whose results are written back by position, so the list must not be
 * reordered before then. The Store listing runs meanwhile on its own thread and is appended after
 * that pass. Sorting comes last, once sizes are final.
 */
#include "apps/inventario.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <thread>

#include "apps/desinstalar.h"
#include "apps/rutas.h"
#include "apps/servicios.h"
#include "apps/tamanos.h"
#include "apps/texto.h"
#include "apps/tienda.h"
#include "apps/ultimo_uso.h"
#include "lib/ascii.h"
#include "lib/tarea_aparte.h"
#include "plataforma/registro_acceso.h"
#include "plataforma/texto.h"
#include "win/archivos.h"
#include "plataforma/campos_json.h"
#include "win/ruta_windows.h"

namespace apps {

namespace {

constexpr std::string_view kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// One time budget shared by the folder walks of the Store apps, counted from the moment their
// listing has arrived.
constexpr auto kPlazoTienda = std::chrono::seconds(3);
// The least time a Store folder gets once the shared budget is spent, so a late app in the list
// still has its top folder looked at.
constexpr auto kPlazoMinimoTienda = std::chrono::milliseconds(50);

// The values of one Uninstall subkey before any judgement. A blank text counts as absent, because
// read_registry_text returns none for it.
struct UninstallEntry {
  std::optional<std::uint64_t> estimated_size;
  std::optional<std::int64_t> key_date;
  std::string id;
  std::optional<std::string> display_name, publisher, display_version, install_date, install_location, display_icon,
      uninstall_command, parent_key_name, release_type;
  bool system_component = false, no_remove = false;
};

// One registry view to read: nombre becomes the prefix of the entry ids, and acceso selects the
// 64-bit or 32-bit side.
struct Vista {
  std::string_view nombre;
  win::HKEY raiz;
  win::DWORD acceso;
};

// Last write time of the key, moved to noon UTC of its day so that it has the same form as a
// parsed InstallDate. A key written on 2024-03-05 at 23:10 UTC gives 2024-03-05 12:00 UTC.
std::optional<std::int64_t> fecha_de_clave(const win::HKEY& k) {
  auto info = win::RegQueryInfoKeyW(k);
  if (!info) return std::nullopt;
  auto t = unix_of_filetime(info->escrita);
  if (!t) return std::nullopt;
  const auto dia = std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds(std::chrono::seconds(*t)));
  const std::chrono::year_month_day d(dia);
  return noon_of_day(static_cast<std::uint32_t>(static_cast<int>(d.year())), static_cast<unsigned>(d.month()),
                     static_cast<unsigned>(d.day()));
}

void leer_vista(const Vista& v, std::vector<UninstallEntry>& salida) {
  auto vista = plataforma::open_registry_key(v.raiz, kUninstall, v.acceso);
  if (!vista) return;
  each_subkey_name(*vista, [&](const std::string& nombre) {
    // The subkey is opened with the view's own access flags, which keeps the read on the same
    // 32-bit or 64-bit side as its parent.
    auto k = plataforma::open_registry_subkey(*vista, nombre, v.acceso);
    if (!k) return;
    UninstallEntry e;
    e.key_date = fecha_de_clave(*k);
    // The view name keeps ids apart when the same subkey name exists in several views, as in
    // "hklm64|Foo" and "hkcu|Foo".
    e.id = std::string(v.nombre) + "|" + nombre;
    e.display_name = read_registry_text(*k, "DisplayName");
    e.publisher = read_registry_text(*k, "Publisher");
    e.display_version = read_registry_text(*k, "DisplayVersion");
    e.estimated_size = read_registry_number(*k, "EstimatedSize");
    // Some entries hold the size as text, so the text form is tried when no number could be read.
    if (!e.estimated_size)
      if (auto t = read_registry_text(*k, "EstimatedSize")) e.estimated_size = parse_unsigned_decimal(*t);
    e.install_date = read_registry_text(*k, "InstallDate");
    e.install_location = read_registry_text(*k, "InstallLocation");
    e.display_icon = read_registry_text(*k, "DisplayIcon");
    e.uninstall_command = read_registry_text(*k, "UninstallString");
    // An absent value compares unequal to 1, so a missing SystemComponent means false; NoRemove
    // below works the same way.
    e.system_component = read_registry_number(*k, "SystemComponent") == 1u;
    e.parent_key_name = read_registry_text(*k, "ParentKeyName");
    e.release_type = read_registry_text(*k, "ReleaseType");
    e.no_remove = read_registry_number(*k, "NoRemove") == 1u;
    salida.push_back(std::move(e));
  });
}

// Decides which entries are not applications of their own: nameless ones, system components,
// children of another entry, updates, and those without an uninstall command. sin_repetidos relies
// on this test before it dereferences display_name.
bool se_omite(const UninstallEntry& e) {
  if (!e.display_name || e.system_component || e.parent_key_name) return true;
  if (e.release_type) {
    // The whole text has to match, so "Hotfix" is left out while "Hotfix tool" stays.
    const std::string r = lib::ascii_lower(trim_white_space(*e.release_type));
    for (const char* x : {"update", "hotfix", "service pack", "update rollup", "security update"})
      if (r == x) return true;
  }
  return !e.uninstall_command;
}

// Scores how much an entry tells, to choose between duplicates. A nonzero size (4) outweighs
// folder and date together (2 + 1).
int puntos(const UninstallEntry& e) {
  return (e.estimated_size && *e.estimated_size ? 4 : 0) + (e.install_location ? 2 : 0) + (e.install_date ? 1 : 0);
}

// Merges entries with the same name and version, ignoring case. The better scored one takes the
// place of the other, so the order of first appearance is kept; on a tie the earlier entry stays,
// which favours the views read first.
std::vector<UninstallEntry> sin_repetidos(std::vector<UninstallEntry> entradas) {
  std::vector<UninstallEntry> r;
  std::map<std::pair<std::string, std::string>, std::size_t> lugar;
  for (auto& e : entradas) {
    if (se_omite(e)) continue;
    std::pair<std::string, std::string> clave{plataforma::to_lower_unicode(*e.display_name),
                                              plataforma::to_lower_unicode(e.display_version.value_or(""))};
    // r.size() is the position the entry will have if its key is new. For a known key emplace
    // changes nothing and hands back the stored position.
    auto [it, nueva] = lugar.emplace(std::move(clave), r.size());
    if (nueva) r.push_back(std::move(e));
    else if (puntos(e) > puntos(r[it->second])) r[it->second] = std::move(e);
  }
  return r;
}

std::optional<std::int64_t> en_mapa(const std::map<std::string, std::int64_t>& m, const std::string& k) {
  auto it = m.find(k);
  return it == m.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
}

}  // namespace

nlohmann::ordered_json to_json(const InstalledApp& a) {
  using A = InstalledApp;
  return plataforma::json_de_campos(a, "id", &A::id, "nombre", &A::nombre, "editor", &A::editor, "version", &A::version,
                                    "bytes", &A::bytes, "tam_conocido", &A::tam_conocido, "instalada", &A::instalada,
                                    "ultimo_uso", &A::ultimo_uso, "corre_solo", &A::corre_solo, "carpeta", &A::carpeta,
                                    "de_tienda", &A::de_tienda, "se_puede_desinstalar", &A::se_puede_desinstalar);
}

// Accepts a single leading "+"; a lone "+", an empty text or any other character gives none.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view t) {
  if (t.starts_with("+")) t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned d = static_cast<unsigned>(c - '0');
    // Tests before multiplying, so n * 10 + d cannot wrap. With n = 1844674407370955161 a next
    // digit 5 just fits in 64 bits and a 6 is refused.
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

// Understands eight digits as year, month, day, or three groups of digits with any separators and
// a four-digit year first or last. noon_of_day then refuses impossible dates.
std::optional<std::int64_t> parse_install_date(std::string_view t) {
  auto leer = [](std::string_view s) -> std::optional<std::uint32_t> {
    std::uint64_t n = 0;
    for (char c : s) {
      n = n * 10 + static_cast<unsigned>(c - '0');
      // Stopping above 32 bits on each digit also keeps the 64-bit n from wrapping, however long
      // the run is.
      if (n > 0xFFFFFFFFULL) return std::nullopt;
    }
    return static_cast<std::uint32_t>(n);
  };
  auto digito = [](char c) { return c >= '0' && c <= '9'; };
  // Groups of four and two digits always fit, so leer cannot return none here. "20240305" gives 5
  // March 2024; "31122024" is read as year 3112 and gives none, without trying another order.
  if (t.size() == 8 && std::all_of(t.begin(), t.end(), digito))
    return noon_of_day(*leer(t.substr(0, 4)), *leer(t.substr(4, 2)), *leer(t.substr(6, 2)));
  std::vector<std::string_view> runs;
  for (std::size_t i = 0; i < t.size();) {
    if (!digito(t[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < t.size() && digito(t[j])) ++j;
    runs.push_back(t.substr(i, j - i));
    i = j;
  }
  // A text with a time after the date has more than three groups and is refused.
  if (runs.size() != 3) return std::nullopt;
  auto a = leer(runs[0]), b = leer(runs[1]), c = leer(runs[2]);
  if (!a || !b || !c) return std::nullopt;
  if (runs[0].size() == 4) return noon_of_day(*a, *b, *c);
  // With the year last, the first number is the month if it can be one: "03/04/2024" is 4 March,
  // while "25/12/2024" is 25 December because 25 exceeds 12.
  if (runs[2].size() == 4) return *a <= 12 ? noon_of_day(*c, *a, *b) : noon_of_day(*c, *b, *a);
  return std::nullopt;
}

std::optional<std::string> icon_program(std::string_view icono) {
  std::string t = strip_quotes(trim_white_space(icono));
  // Cuts an icon index such as ",0" or ",-101", and also a bare trailing comma. In "C:\Foo,
  // Inc\a.exe" the text after the comma is no number, so the comma stays as part of the path.
  if (const auto coma = t.rfind(','); coma != std::string::npos) {
    std::string indice = trim_white_space(std::string_view(t).substr(coma + 1));
    const auto desde = indice.find_first_not_of('-');
    indice = desde == std::string::npos ? std::string() : indice.substr(desde);
    if (std::all_of(indice.begin(), indice.end(), [](char c) { return c >= '0' && c <= '9'; })) t.resize(coma);
  }
  // Quotes are stripped again because a closing quote may have stood before the index:
  // "C:\a.exe",0 still ends in a quote once the index is cut.
  t = strip_quotes(trim_white_space(t));
  const std::string l = lib::ascii_lower(t);
  if (l.size() < 4 || l.compare(l.size() - 4, 4, ".exe") != 0 || !is_absolute_path(t)) return std::nullopt;
  return t;
}

std::vector<InstalledApp> list_installed_apps() {
  // The Store listing on a thread of its own.
  lib::TareaAparte<std::vector<InstalledApp>> tienda(list_store_apps);
  std::vector<UninstallEntry> crudas;
  const Vista vistas[] = {{"hklm64", win::kHkeyLocalMachine, win::kKeyRead | win::kKeyWow6464key},
                          {"hklm32", win::kHkeyLocalMachine, win::kKeyRead | win::kKeyWow6432key},
                          {"hkcu", win::kHkeyCurrentUser, win::kKeyRead}};
  for (const auto& v : vistas) leer_vista(v, crudas);
  const auto entradas = sin_repetidos(std::move(crudas));
  const AppLastUse uso = collect_app_last_use();
  // Quick walks only match program names, so without known names they could find nothing and are
  // not queued.
  const bool hay_programas = !uso.by_program_name.empty();

  std::vector<InstalledApp> lista;
  std::vector<FolderSizeJob> trabajos;
  std::set<std::string> carpetas_medidas;
  for (const auto& e : entradas) {
    InstalledApp a;
    // The position this record gets at the end of the iteration. Size jobs carry it as app_index,
    // so nothing may skip the push_back below once a job is queued.
    const std::uint64_t indice = lista.size();
    a.id = e.id;
    a.nombre = *e.display_name;
    a.editor = e.publisher.value_or("");
    a.version = e.display_version.value_or("");
    // EstimatedSize counts units of 1024 bytes. From 2^54 on the product would not fit in 64 bits,
    // so it is held at the maximum.
    if (e.estimated_size)
      a.bytes =
          *e.estimated_size >= (1ULL << 54) ? std::numeric_limits<std::uint64_t>::max() : *e.estimated_size * 1024;
    // Only an existing, absolute folder that is not generic is kept; a shared one such as Program
    // Files would credit this application with the size and use of others.
    if (e.install_location) {
      std::string c = strip_quotes(trim_white_space(*e.install_location));
      if (is_absolute_path(c) && win::is_directory(c) && !is_generic_app_folder(c)) a.carpeta = std::move(c);
    }
    auto ultimo = latest_use_by_shortcut_name(uso.by_shortcut, a.nombre);
    if (a.carpeta) {
      ultimo = later(ultimo, latest_use_in_folder(uso.by_path, *a.carpeta));
      a.corre_solo = service_runs_from_folder(uso.service_paths, *a.carpeta);
      if (a.bytes == 0) {
        // Entries naming the same folder, by case or trailing backslash alike, have it measured
        // once, for the first of them. Later ones get at most a quick walk for their last use.
        std::string_view k = *a.carpeta;
        k = win::trim_trailing_backslashes(k);
        if (carpetas_medidas.insert(plataforma::to_lower_unicode(k)).second)
          trabajos.push_back({*a.carpeta, indice, true});
        else if (hay_programas) trabajos.push_back({*a.carpeta, indice, false});
      } else if (hay_programas) {
        trabajos.push_back({*a.carpeta, indice, false});
      }
    }
    if (e.display_icon)
      if (auto programa = icon_program(*e.display_icon)) {
        // The paths in by_path are compared in lower case, while the program names further down
        // are looked up in upper case.
        const std::string l = plataforma::to_lower_unicode(*programa);
        for (const auto& [ruta, t] : uso.by_path)
          if (ruta == l) ultimo = later(ultimo, t);
        if (hay_programas) {
          const std::string n = lib::ascii_upper(programa->substr(programa->find_last_of("\\/") + 1));
          ultimo = later(ultimo, en_mapa(uso.by_program_name, n));
        }
        // Without a usable install folder, the folder of the icon's program stands in for last use
        // and services. It is not stored in carpeta, and no walk is queued for it.
        if (!a.carpeta) {
          const auto barra = programa->find_last_of("\\/");
          std::string padre = programa->substr(0, barra);
          // For "C:\a.exe" the cut leaves "C:", which becomes "C:\" and is then refused as a drive
          // root.
          if (padre.size() == 2 && padre[1] == ':') padre += '\\';
          if (!is_generic_app_folder(padre)) {
            ultimo = later(ultimo, latest_use_in_folder(uso.by_path, padre));
            a.corre_solo = service_runs_from_folder(uso.service_paths, padre);
          }
        }
      }
    // This only asks whether the command can be understood; check_uninstaller is not run here.
    a.se_puede_desinstalar = !e.no_remove && e.uninstall_command && parse_uninstall_command(*e.uninstall_command);
    a.instalada = e.install_date ? parse_install_date(*e.install_date) : std::nullopt;
    // The key date also serves when InstallDate is present but unreadable.
    if (!a.instalada) a.instalada = e.key_date;
    a.tam_conocido = a.bytes > 0;
    a.ultimo_uso = ultimo;
    lista.push_back(std::move(a));
  }

  sort_size_jobs(trabajos);
  for (const auto& r : run_size_pass(trabajos, uso)) {
    // Results arrive in the order the workers finish, so app_index finds the record.
    auto& a = lista[r.app_index];
    a.ultimo_uso = later(a.ultimo_uso, r.walk.latest_use);
    // A walk cut short by its deadline has too small a sum, so its bytes are dropped, while the
    // last use it found was already taken above.
    if (r.measured && r.walk.complete && r.walk.bytes > 0) {
      a.bytes = r.walk.bytes;
      a.tam_conocido = true;
    }
  }

  auto tienda_apps = tienda.esperar().value_or(std::vector<InstalledApp>{});
  const auto plazo_tienda = win::monotono() + kPlazoTienda;
  for (auto& a : tienda_apps) {
    std::string_view nombre = a.id;
    if (nombre.size() >= 7 && nombre.starts_with("tienda|")) nombre.remove_prefix(7);
    // The closing "!" makes the family name match as a whole: "foo_abc!" does not match a key
    // beginning with "foo_abcd!".
    const std::string clave = plataforma::to_lower_unicode(store_package_family(nombre)) + "!";
    std::optional<std::int64_t> t;
    for (const auto& [k, cuando] : uso.by_package)
      if (k.compare(0, clave.size(), clave) == 0) t = later(t, cuando);
    t = later(t, latest_use_by_shortcut_name(uso.by_shortcut, a.nombre));
    if (uso.prefetch_seen && a.carpeta)
      t = later(t, walk_app_folder(*a.carpeta, false, std::max(win::monotono() + kPlazoMinimoTienda, plazo_tienda),
                                   uso.by_program_name)
                       .latest_use);
    a.ultimo_uso = t;
    lista.push_back(std::move(a));
  }

  // Lower-cased names are computed once, and positions are sorted instead of records, so that
  // claves and lista stay aligned during the sort.
  std::vector<std::string> claves;
  claves.reserve(lista.size());
  std::vector<std::size_t> orden(lista.size());
  for (std::size_t i = 0; i < lista.size(); ++i) {
    orden[i] = i;
    claves.push_back(plataforma::to_lower_unicode(lista[i].nombre));
  }
  // Largest first, so unknown sizes (0) come last; equal sizes go by name, and full ties keep
  // registry entries before Store apps.
  std::stable_sort(orden.begin(), orden.end(), [&](std::size_t x, std::size_t y) {
    if (lista[x].bytes != lista[y].bytes) return lista[x].bytes > lista[y].bytes;
    return claves[x] < claves[y];
  });
  std::vector<InstalledApp> r;
  r.reserve(lista.size());
  for (auto i : orden) r.push_back(std::move(lista[i]));
  return r;
}

nlohmann::ordered_json aplicaciones() {
  nlohmann::ordered_json r = nlohmann::ordered_json::array();
  for (const auto& a : list_installed_apps()) r.push_back(to_json(a));
  return r;
}

}  // namespace apps
