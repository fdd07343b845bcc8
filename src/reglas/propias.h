#pragma once
// The user's own rules: folders always ignored (`ignorar`) and safe caches
// emptied once a week by the scheduled run (`limpiar_semanal`), both lists of
// the settings; their commands, the list of cleanable caches and the own-rules
// file that carries both lists to another computer.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/ajustes.h"
#include "lib/protegido.h"
#include "reglas/carga.h"
#include "reglas/respuesta.h"

namespace reglas {

struct CleanableCache {
  std::string ruta;
  std::string titulo;
  std::string regla;
  bool operator==(const CleanableCache&) const = default;
};

// What the commands need: the data folder, the language, the held settings
// (behind their lock) and the save of the whole held record, which runs with
// that lock held.
struct ContextoPropias {
  std::string carpeta_datos;
  Traductor idioma;
  lib::Protegido<lib::Ajustes>& ajustes;
  std::function<void(const lib::Ajustes&)> guardar;
};

bool same_path(std::string_view a, std::string_view b);
bool path_in_list(std::string_view ruta, const std::vector<CleanableCache>& caches);

// Location rules marked "seguro" + "papelera", their paths expanded and "*"
// components listed (50 per step), existing folders only, sorted by title
// then path, neighbours naming the same folder folded.
std::vector<CleanableCache> list_weekly_cleanable_caches(const Reglas& catalogo);

// Own-rules file.
struct OwnRulesFile {
  std::uint32_t version = 0;
  std::string quorvane;
  std::vector<std::string> ignorar;
  std::vector<std::string> limpiar_semanal;
};
std::optional<OwnRulesFile> read_own_rules_file(std::string_view texto);
std::string write_own_rules_file(const std::vector<std::string>& ignorar,
                                 const std::vector<std::string>& limpiar_semanal);

// Sorted by full Unicode lower case, byte order, stable.
void ordenar_lista(std::vector<std::string>& lista);

inline constexpr std::size_t MAX_IMPORT_BYTES = 2'000'000;
inline constexpr std::size_t MAX_IMPORT_ENTRIES = 5'000;

// Command bodies.
Respuesta reglas_propias(ContextoPropias& c);
Respuesta caches_para_limpiar(ContextoPropias& c);
Respuesta ignorar_carpeta(ContextoPropias& c, std::string_view ruta, bool ignorar);
Respuesta limpiar_semanal(ContextoPropias& c, std::string_view ruta, bool activar);
Respuesta exportar_reglas_propias(ContextoPropias& c);
Respuesta importar_reglas_propias(ContextoPropias& c, std::string_view texto);

}  // namespace reglas
