/*
 * Collects the local folders that cloud clients keep in sync, from the registry, environment
 * variables and Dropbox's settings file. Each source hands its candidates to add_cloud_root, which
 * checks the folder, merges duplicates and builds the lower-case prefix used for comparing paths.
 * The first source to name a folder decides its display name, so the order of the sources matters.
 * cloud_root_prefixes runs them all and keeps only the prefixes in a cache guarded by a mutex.
 */
#include "plataforma/raices_nube.h"

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "plataforma/carpetas_shell.h"
#include "plataforma/texto.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/registro.h"
#include "win/reloj.h"
#include "win/ruta_windows.h"

namespace plataforma {
namespace {

std::string_view sin_barras_finales(std::string_view r) { return win::trim_trailing_backslashes(r); }

bool empieza_con(std::string_view t, std::string_view inicio) { return t.substr(0, inicio.size()) == inicio; }

std::string_view recortar(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\r' || t.front() == '\n'))
    t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\n'))
    t.remove_suffix(1);
  return t;
}

// Maps the provider part of a sync-root key to a display name, ignoring case. Google is looked for
// anywhere in the text, the others only at its start, and an unknown provider keeps its own name.
std::string nombre_de_proveedor(const std::string& proveedor) {
  const std::string m = to_lower_unicode(proveedor);
  if (empieza_con(m, "onedrive")) return "OneDrive";
  if (empieza_con(m, "icloud")) return "iCloud Drive";
  if (empieza_con(m, "dropbox")) return "Dropbox";
  if (empieza_con(m, "box")) return "Box";
  if (m.find("google") != std::string::npos || empieza_con(m, "drivefs")) return "Google Drive";
  if (empieza_con(m, "nextcloud")) return "Nextcloud";
  return proveedor;
}

// Calls `f` with each sub-key name by rising index and stops at the first index that gives none,
// whether the list ended or the read failed.
template <class F>
void por_subclave(const win::HKEY& clave, F&& f) {
  for (win::DWORD i = 0;; ++i) {
    auto n = win::RegEnumKeyExW(clave, i);
    if (!n) break;
    f(*n);
  }
}

void raices_del_gestor(std::vector<RaizNube>& r) {
  auto gestor = win::RegOpenKeyExW(
      win::kHkeyLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SyncRootManager", win::kKeyRead);
  if (!gestor) return;
  por_subclave(*gestor, [&](const std::string& sub) {
    auto raices = win::RegOpenKeyExW(*gestor, sub + "\\UserSyncRoots", win::kKeyRead);
    if (!raices) return;
    // The provider is the text before the first "!": "OneDrive!user!Personal" gives "OneDrive".
    // Without a "!", find returns npos and the whole name is used.
    const std::string nombre = nombre_de_proveedor(sub.substr(0, sub.find('!')));
    for (win::DWORD i = 0;; ++i) {
      auto valor = win::RegEnumValueW(*raices, i);
      if (!valor) break;
      auto ruta = read_registry_text(*raices, *valor);
      if (!ruta) continue;
      std::string_view p = *ruta;
      // A path may be stored in quotes; left in place, they would make the folder check in
      // add_cloud_root fail.
      if (!p.empty() && p.front() == '"') p.remove_prefix(1);
      if (!p.empty() && p.back() == '"') p.remove_suffix(1);
      add_cloud_root(r, p, nombre, nombre == "OneDrive", false, true);
    }
  });
}

void cuentas_onedrive(std::vector<RaizNube>& r) {
  auto cuentas = win::RegOpenKeyExW(win::kHkeyCurrentUser, "Software\\Microsoft\\OneDrive\\Accounts", win::kKeyRead);
  if (!cuentas) return;
  por_subclave(*cuentas, [&](const std::string& sub) {
    auto cuenta = win::RegOpenKeyExW(*cuentas, sub, win::kKeyRead);
    if (!cuenta) return;
    auto carpeta = read_registry_text(*cuenta, "UserFolder");
    if (!carpeta) return;
    const auto visible = read_registry_text(*cuenta, "DisplayName");
    // A view into `visible`, which therefore has to live until the name is built in the call
    // below. A missing name and a blank one both give plain "OneDrive".
    const std::string_view limpio = visible ? recortar(*visible) : std::string_view{};
    add_cloud_root(r, *carpeta, limpio.empty() ? "OneDrive" : "OneDrive - " + std::string(limpio), true, false, true);
  });
}

void dropbox(std::vector<RaizNube>& r) {
  for (const char* var : {"APPDATA", "LOCALAPPDATA"}) {
    auto base = win::GetEnvironmentVariableW(var);
    if (!base) continue;
    auto texto = win::read_file_bytes(*base + "\\Dropbox\\info.json");
    if (!texto) continue;
    // Parsing with exceptions switched off turns malformed JSON into a discarded value, which is
    // not an object and so is skipped like a file of the wrong shape.
    const auto doc = nlohmann::json::parse(*texto, nullptr, false);
    if (!doc.is_object()) continue;
    for (const char* cuenta : {"personal", "business"}) {
      const auto c = doc.find(cuenta);
      if (c == doc.end() || !c->is_object()) continue;
      const auto p = c->find("path");
      if (p != c->end() && p->is_string()) add_cloud_root(r, p->get<std::string>(), "Dropbox", false, false, false);
    }
  }
}

// The mutex guards `lista`, which holds the prefixes and the time they were stored; empty means
// nothing is cached.
struct Cache {
  std::mutex m;
  std::optional<std::pair<std::vector<std::string>, win::Monotono::time_point>> lista;
};
Cache& cache() {
  static Cache c;
  return c;
}

}  // namespace

void add_cloud_root(std::vector<RaizNube>& lista, std::string_view ruta, std::string_view nombre, bool es_onedrive,
                    bool todo_en_la_nube, bool a_demanda) {
  ruta = sin_barras_finales(ruta);
  if (ruta.empty()) return;
  // "D:" alone means the current folder of that drive, so the check needs "D:\". The stored `ruta`
  // stays without the backslash.
  const std::string carpeta = ruta.size() == 2 && ruta[1] == ':' ? std::string(ruta) + "\\" : std::string(ruta);
  if (!win::is_directory(carpeta)) return;
  // The closing backslash keeps "c:\box\" from matching a path in "c:\boxes".
  std::string prefijo = to_lower_unicode(ruta) + "\\";
  // The earlier entry keeps its name and its other flags, so a folder listed as "OneDrive - Work"
  // is not renamed by the plain "OneDrive" of a variable.
  for (RaizNube& r : lista)
    if (r.prefijo == prefijo) {
      r.a_demanda = r.a_demanda || a_demanda;
      return;
    }
  lista.push_back(
      {std::string(nombre), std::string(ruta), es_onedrive, todo_en_la_nube, a_demanda, std::move(prefijo)});
}

void add_registered_cloud_roots(std::vector<RaizNube>& lista) {
  raices_del_gestor(lista);
  cuentas_onedrive(lista);
}

// "OneDrive" often repeats the folder of one of the other two variables; add_cloud_root then
// merges it.
void add_configured_cloud_roots(std::vector<RaizNube>& lista) {
  for (const char* var : {"OneDriveCommercial", "OneDriveConsumer", "OneDrive"})
    if (auto v = win::GetEnvironmentVariableW(var)) add_cloud_root(lista, *v, "OneDrive", true, false, true);
  dropbox(lista);
}

std::vector<std::string> cloud_root_prefixes() {
  const auto ahora = win::monotono();
  {
    // The lock covers only the look at the cache. Registry and disk are read without it, so a slow
    // read does not block other callers; two of them may build at once, and the later store wins.
    std::lock_guard l(cache().m);
    if (cache().lista && ahora - cache().lista->second < std::chrono::seconds(30)) return cache().lista->first;
  }
  // A drive-root sync root (a virtual cloud drive) needs no entry: the rule
  // protects every drive root already.
  std::vector<RaizNube> raices;
  add_registered_cloud_roots(raices);
  add_configured_cloud_roots(raices);
  std::vector<std::string> r;
  for (auto& n : raices) r.push_back(std::move(n.prefijo));
  std::lock_guard l(cache().m);
  // Timed after the build, so the 30 seconds count from the finished list: one stored at second
  // 100 serves until just before 130.
  cache().lista = {r, win::monotono()};
  return r;
}

void forget_cloud_root_prefixes() {
  std::lock_guard l(cache().m);
  cache().lista.reset();
}

}  // namespace plataforma
