/*
 * Keeps a time stamp for each cache folder, tells which folders are due again and picks the found
 * items that lie inside them. Stamps go from the JSON file into a map; due_weekly_caches turns the
 * user's entries into keys and weighs each against that map, and match_cache_items takes the
 * resulting keys and returns positions in the item list. The map is searched by the exact text
 * that weekly_cache_key returns, so stamps must be stored under that same form.
 */
#include "libre/semanal.h"

#include "lib/archivo_datos.h"
#include "lib/carpeta_datos.h"
#include "lib/historial.h"
#include "lib/json_estricto.h"
#include "plataforma/texto.h"
#include "plataforma/texto_windows.h"
#include "win/archivos.h"
#include "win/ruta_windows.h"

namespace libre {

std::string weekly_cache_key(std::string_view ruta) {
  auto k = plataforma::trim_unicode_space(ruta);
  k = win::trim_trailing_backslashes(k);
  return std::string(k);
}

WeeklyCleanupTimes parse_weekly_cleanup_times(std::string_view texto) {
  auto doc = lib::parse_json_strict(texto, {});
  if (!doc || !doc->is_object()) return {};
  WeeklyCleanupTimes r;
  for (auto it = doc->begin(); it != doc->end(); ++it) {
    // One bad member discards the whole map, not just itself, so every listed cache then looks as
    // if it had no stamp.
    if (!it->is_number_unsigned()) return {};
    r[it.key()] = it->get<std::uint64_t>();
  }
  return r;
}

WeeklyCleanupTimes load_weekly_cleanup_times(std::string_view carpeta_datos) {
  auto texto = win::read_file_bytes(lib::join_path(carpeta_datos, ARCHIVO_SEMANAL));
  if (!texto) return {};
  return parse_weekly_cleanup_times(*texto);
}

std::string serialize_weekly_cleanup_times(const WeeklyCleanupTimes& t) {
  std::string r = "{";
  for (const auto& [clave, segundos] : t) {
    // The opening brace is already one character, so a longer text means a member came before and
    // needs a comma.
    if (r.size() > 1) r += ',';
    lib::append_json_text(r, clave);
    r += ':';
    r += std::to_string(segundos);
  }
  return r + "}";
}

void save_weekly_cleanup_times(std::string_view carpeta_datos, const WeeklyCleanupTimes& t) {
  (void)lib::write_data_file(lib::join_path(carpeta_datos, ARCHIVO_SEMANAL), serialize_weekly_cleanup_times(t));
}

std::vector<std::string> due_weekly_caches(const std::vector<std::string>& semanal, const WeeklyCleanupTimes& t,
                                           std::uint64_t ahora) {
  std::vector<std::string> r;
  for (const auto& entrada : semanal) {
    auto clave = weekly_cache_key(entrada);
    auto it = t.find(clave);
    // With no stamp the whole time since 1970 counts as passed. The subtraction is guarded because
    // the values are unsigned and a future stamp would wrap to a huge wait. A stamp of 1,000,000
    // is not yet due at 1,561,599, and is due one second later.
    const std::uint64_t pasado = it == t.end() ? ahora : (ahora > it->second ? ahora - it->second : 0);
    if (pasado > ESPERA_SEMANAL) r.push_back(std::move(clave));
  }
  return r;
}

std::vector<std::uint64_t> match_cache_items(const std::vector<corrida::Item>& items,
                                             const std::vector<std::string>& vencidas) {
  // A root typed "c:\" must still find items stored as "C:\...".
  std::vector<std::string> claves;
  claves.reserve(vencidas.size());
  for (const auto& v : vencidas) claves.push_back(plataforma::to_lower_unicode(v));
  std::vector<std::uint64_t> r;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto k = plataforma::to_lower_unicode(weekly_cache_key(items[i].ruta));
    for (const auto& c : claves) {
      // An entry of blanks alone is no folder: it must not reach "\\server".
      if (c.empty()) continue;
      // The character after the prefix must be a backslash: "c:\temp" takes "c:\temp\a" but not
      // "c:\temp2". Leaving the loop at the first match lists an item once, even under repeated or
      // nested caches.
      if (k == c || (k.size() > c.size() && k.compare(0, c.size(), c) == 0 && k[c.size()] == '\\')) {
        r.push_back(i);
        break;
      }
    }
  }
  return r;
}

}  // namespace libre
