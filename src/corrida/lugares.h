#pragma once
// The walk of known places: the catalogue's location rules (temporary
// folders, caches, logs), measured inside the chosen roots only, from the
// drive's table when there is one, else from the disk.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "escaneo/progreso.h"
#include "escaneo/tipos.h"
#include "corrida/tipos.h"

namespace corrida {

struct PlaceRuleResult {
  std::vector<corrida::Item> items;
  std::vector<std::string> places;  // folder keys, in the order met
};

struct PlacesInput {
  const std::vector<escaneo::ReglaUbicacion>& reglas;
  escaneo::ProgressRecord& progreso;
  const std::vector<std::string>& raices;     // places roots: lower case, one "\"
  const std::vector<std::string>& excluidas;  // lower case, one "\"
  const std::map<std::string, std::shared_ptr<const escaneo::TablaVolumen>>& tablas;
  std::uint64_t ahora = 0;  // Unix seconds, read once when the walk starts
};

// Every rule in parallel; one result per rule, in catalogue order.
std::vector<PlaceRuleResult> collect_findings(
    const std::vector<escaneo::ReglaUbicacion>& reglas, escaneo::ProgressRecord& progreso,
    const std::vector<std::string>& raices, const std::vector<std::string>& excluidas,
    const std::map<std::string, std::shared_ptr<const escaneo::TablaVolumen>>& tablas);

PlaceRuleResult walk_folder_findings(const PlacesInput& entrada, const escaneo::ReglaUbicacion& regla);

// %NAME% replaced by the variable; nothing when a "%" has no partner or a
// variable is unset or empty.
std::optional<std::string> expand_env_placeholders(std::string_view texto);

// Trailing "\" removed, lower case, one "\" appended.
std::string folder_key(std::string_view ruta);
bool lies_under_any(std::string_view ruta, const std::vector<std::string>& claves);

// (bytes, files, newest) of a folder, and whether the folder itself could be
// listed (a gone or forbidden folder measures 0 without being empty).
struct Medida {
  std::uint64_t bytes = 0, archivos = 0, reciente = 0;
  bool listada = false;
};
// What a measure on disk reads of each entry: `fechas`, the newest time as
// the listing gives it (a stored creation time too); `bytes`, what one host
// query answers and nothing stored (the newest time then from the host's own
// times), for callers that keep the bytes alone.
enum class Alcance { fechas, bytes };
// The folder measure on disk, one parallel job per folder.
Medida measure_folder_on_disk(const std::string& carpeta, const std::function<bool()>& parar,
                              Alcance alcance = Alcance::fechas);
Medida table_subtree_totals(const escaneo::TablaVolumen& tabla, std::uint64_t registro,
                            const std::function<bool()>& parar);

}  // namespace corrida
