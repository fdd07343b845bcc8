#pragma once
// The held result as the interface browses it: roots, children, the folder
// and file searches, the loose files of a folder, and the two lookups other
// commands use (is a path analysed, which node names it). Also the roots an
// analysis starts from. Nothing here measures: sizes are the analysis's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/comandos.h"
#include "comandos/registros.h"

namespace comandos {

class Estado;

// A path as the interface sent it, in the one form it is checked, recorded
// and paired with the bin under: "/" read as "\", repeated separators made
// one (a leading "\\" kept, so a network path stays one and is refused),
// trailing ones dropped except the one of a drive's root ("G:\").
std::string normalize_interface_path(std::string_view ruta);

// Trailing backslashes removed, Unicode lower case, one backslash appended.
std::string folder_key(std::string_view ruta);
// Split at Unicode white space.
std::vector<std::string_view> split_unicode_space(std::string_view texto);

// Existing folders only (links followed), first of equal keys kept, and no
// root that lies inside another kept root; input order kept.
std::vector<std::string> normalize_analysis_roots(const std::vector<std::string>& raices);

NodoVista node_view(const HeldAnalysis& h, std::uint32_t id);
nlohmann::ordered_json folder_views_json(const std::vector<NodoVista>& nodos);

std::vector<NodoVista> held_roots(Estado& estado);
// The 200 largest children, ties in tree order.
std::vector<NodoVista> held_children(Estado& estado, std::uint32_t id);
// At most 200 non-root folders whose lower-cased name holds the trimmed,
// lower-cased text (2 characters at least), largest first.
nlohmann::ordered_json search_tree(Estado& estado, std::string_view texto);

// Takes the result lock itself: the caller must not hold it.
bool is_path_in_analysis(Estado& estado, std::string_view ruta);
// The caller holds the result lock.
std::optional<std::uint32_t> find_node_by_path(const HeldAnalysis& h, std::string_view ruta);

// A file search as typed: name terms, extensions, minimum size (0 = none).
struct FileQuery {
  std::vector<std::string> terminos;
  std::vector<std::string> extensiones;
  std::uint64_t minimo = 0;
  bool vacia() const { return terminos.empty() && extensiones.empty() && minimo == 0; }
};
FileQuery parse_file_query(std::string_view texto);
// A size value times its unit, cut to whole bytes and held within 0 .. 2^64-1.
std::uint64_t clamp_size(double valor);

nlohmann::ordered_json search_files(Estado& estado, std::string_view texto);
// {archivos, total, bytes}: at most 1,000 loose files of an analysed folder.
nlohmann::ordered_json loose_files(Estado& estado, std::string_view ruta);

comandos::Respuesta raices(Estado& estado);
comandos::Respuesta hijos(Estado& estado, std::uint32_t id);
comandos::Respuesta buscar_en_arbol(Estado& estado, std::string_view texto);
comandos::Respuesta buscar_archivos(Estado& estado, std::string_view texto);
comandos::Respuesta archivos_carpeta(Estado& estado, std::string_view ruta);

}  // namespace comandos
