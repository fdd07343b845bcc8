#pragma once
// The known-folder catalogue: what a folder of a given name is, optionally
// only under a parent of a given name or on one system, whether it can be
// deleted and why. Built-in copy compiled in; a newer signed web copy may
// replace it, entry by entry guarded so that no folder becomes more deletable.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reglas/web.h"

namespace carpetas_conocidas {

struct Carpeta {
  std::string nombre;
  std::optional<std::string> so;
  std::optional<std::string> padre;
  std::string que_es;
  std::optional<std::string> que_es_en;
  std::string se_puede_borrar;
  std::string explicacion;
  std::optional<std::string> explicacion_en;
  bool operator==(const Carpeta&) const = default;
};

struct Base {
  std::uint64_t version = 0;
  std::vector<Carpeta> carpetas;
};

inline constexpr std::size_t MAX_ENTRIES = 20'000;

// Nothing when the text is not a valid document or holds over 20,000 entries.
std::optional<Base> parse_known_folders(std::string_view texto);

std::string_view built_in_known_folders_text();
// Throws reglas::ErrorDeCompilacion ("carpetas-conocidas.json inválido").
Base parse_built_in_known_folders();

// "no" 0, "con_cuidado" 1, "si" 2; anything else none.
std::optional<int> verdict_rank(std::string_view valor);

// The catalogue from a web copy that is newer than the built-in one; the
// built-in entries when it is not.
std::vector<Carpeta> merge_known_folders(const Base& integrada, const Base& web);

// The catalogue in force for the data folder (built-in, or the web copy
// signed with `clave`).
std::vector<Carpeta> load_known_folders(const std::string& carpeta_datos,
                                        const reglas::WebPublicKey& clave = reglas::kClaveWeb);

// The entry that answers for a folder of this name under a parent of that
// name; only entries for every system or for "windows" take part.
const Carpeta* find_known_folder(const std::vector<Carpeta>& catalogo, std::string_view nombre,
                                 std::optional<std::string_view> padre);

}  // namespace carpetas_conocidas
