/*
 * Supplies the start screen with drives, cloud roots and the folder picker's levels as JSON. For
 * the picker, `subcarpetas` calls `list_subfolders`, which reads the disk live and asks a callback
 * for sizes; that callback, `held_child_sizes`, takes them from the held analysis under its lock.
 * The two sources are matched by lower-cased name, so a folder made since the analysis is listed
 * without a size.
 */
#include "comandos/inicio.h"

#include <algorithm>

#include "corrida/libre.h"
#include "escaneo/discos.h"
#include "escaneo/nube.h"
#include "lib/carpeta_datos.h"
#include "comandos/resultados.h"
#include "comandos/estado.h"
#include "plataforma/texto.h"
#include "win/archivos.h"
#include "win/proceso.h"

namespace comandos {

using namespace lib;

using lib::join_path;

using comandos::Respuesta;
using nlohmann::ordered_json;

namespace {

// Reparse points such as junctions and symbolic links are left out, so the picker does not lead
// through them to another place.
bool es_carpeta_real(const win::WIN32_FIND_DATAW& d) {
  return (d.dwFileAttributes & win::kFileAttributeDirectory) && !(d.dwFileAttributes & win::kFileAttributeReparsePoint);
}

// Stops at the first real folder found. A folder that cannot be opened counts as having none.
bool tiene_subcarpeta(const std::string& ruta) {
  auto h = win::FindFirstFileExW(ruta);
  if (!h) return false;
  win::WIN32_FIND_DATAW d;
  while (h->FindNextFileW(d))
    if (es_carpeta_real(d)) return true;
  return false;
}

}  // namespace

Respuesta inicio(Estado& estado) {
  std::vector<plataforma::Disco> discos = escaneo::list_drives();
  corrida::record_free_space_history(estado.carpeta_datos, discos);
  escaneo::fill_drive_media(discos);
  const std::vector<escaneo::RaizNube> nubes = escaneo::find_cloud_roots();
  ordered_json r;
  // Created as an array up front so that an empty list is sent as [] and not as null.
  r["discos"] = ordered_json::array();
  for (const auto& d : discos) r["discos"].push_back(d);
  r["nubes"] = ordered_json::array();
  for (const auto& n : nubes)
    r["nubes"].push_back({{"ruta", n.ruta}, {"nombre", n.nombre}, {"tipo", n.es_onedrive ? "onedrive" : "otra"}});
  return Respuesta::exito(std::move(r));
}

// `lista` and `minusculas` grow in step: the key at index i belongs to the folder at index i, and
// both the size lookup and the sort rely on it.
std::vector<Subcarpeta> list_subfolders(std::string_view ruta, const TamanosHijas& tamanos) {
  std::vector<Subcarpeta> lista;
  std::vector<std::string> minusculas;
  auto h = win::FindFirstFileExW(ruta);
  if (!h) return lista;
  win::WIN32_FIND_DATAW d;
  while (h->FindNextFileW(d)) {
    if (!es_carpeta_real(d)) continue;
    const std::string nombre = win::utf8_lossy(d.cFileName);
    std::string clave = plataforma::to_lower_unicode(nombre);
    if (clave == "system volume information" || clave == "$recycle.bin") continue;
    Subcarpeta s;
    s.ruta = join_path(ruta, d.cFileName);
    // Probed with the path as joined from the raw name; only afterwards is the path converted for
    // display, since a lossy conversion could name a different folder.
    s.tiene_hijas = tiene_subcarpeta(s.ruta);
    s.ruta = win::utf8_lossy(s.ruta);
    s.nombre = nombre;
    s.oculta = d.dwFileAttributes & (win::kFileAttributeHidden | win::kFileAttributeSystem);
    lista.push_back(std::move(s));
    minusculas.push_back(std::move(clave));
  }
  // An empty callback is allowed and leaves the sizes unset. The sizes are fetched once for the
  // whole level, not per child.
  if (auto mapa = tamanos ? tamanos(ruta) : std::nullopt) {
    for (std::size_t i = 0; i < lista.size(); ++i)
      if (auto it = mapa->find(minusculas[i]); it != mapa->end()) lista[i].tam = it->second;
  }
  // Indices are sorted instead of the folders, because sorting `lista` alone would break its
  // pairing with `minusculas`.
  std::vector<std::size_t> orden(lista.size());
  for (std::size_t i = 0; i < orden.size(); ++i) orden[i] = i;
  std::sort(orden.begin(), orden.end(), [&](std::size_t a, std::size_t b) {
    if (lista[a].oculta != lista[b].oculta) return !lista[a].oculta;
    // An unknown size ranks as 0: sizes 5, unknown and 0 put the 5 first, and the other two go by
    // name.
    const auto ta = lista[a].tam.value_or(0), tb = lista[b].tam.value_or(0);
    if (ta != tb) return ta > tb;
    return minusculas[a] < minusculas[b];
  });
  std::vector<Subcarpeta> ordenada;
  ordenada.reserve(lista.size());
  for (auto i : orden) ordenada.push_back(std::move(lista[i]));
  return ordenada;
}

// The lock is held until return because `h` refers into the held result; the caller gets a map of
// its own.
std::optional<std::map<std::string, std::uint64_t>> held_child_sizes(Estado& estado, std::string_view ruta) {
  auto resultado = estado.resultado.lock();
  if (!resultado->has_value()) return std::nullopt;
  const HeldAnalysis& h = **resultado;
  const auto id = find_node_by_path(h, ruta);
  if (!id) return std::nullopt;
  std::map<std::string, std::uint64_t> tamanos;
  // Child indices beyond the tree are skipped. If two names become equal in lower case, `emplace`
  // keeps the first one's size.
  for (auto c : h.arbol[*id].hijos)
    if (c < h.arbol.size()) tamanos.emplace(plataforma::to_lower_unicode(h.arbol[c].nombre), h.arbol[c].tam);
  return tamanos;
}

Respuesta subcarpetas(Estado& estado, std::string_view ruta) {
  ordered_json r = ordered_json::array();
  for (const auto& s : list_subfolders(ruta, [&](std::string_view c) { return held_child_sizes(estado, c); })) {
    ordered_json j;
    j["nombre"] = s.nombre;
    j["ruta"] = s.ruta;
    // Null tells the page that the size is unknown, as distinct from a folder measured at 0 bytes.
    j["tam"] = s.tam ? ordered_json(*s.tam) : ordered_json(nullptr);
    j["oculta"] = s.oculta;
    j["tiene_hijas"] = s.tiene_hijas;
    r.push_back(std::move(j));
  }
  return Respuesta::exito(std::move(r));
}

}  // namespace comandos
