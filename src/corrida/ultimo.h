#pragma once
// The last analysis as two files in `ultimo`: arbol.bin (the tree reduced to
// folders of at least 1 MiB) and resumen.json; and the one rule that turns a
// tree node into its full path.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "escaneo/tipos.h"
#include "corrida/tipos.h"
#include "win/resultado.h"

namespace corrida {

// (arbol.bin, resumen.json) bytes; nothing when the summary cannot be written.
std::optional<std::pair<std::string, std::string>> build_tree_file(const corrida::Resumen& resumen,
                                                                   const std::vector<escaneo::FolderTreeNode>& arbol,
                                                                   const std::vector<std::uint32_t>& raices);
std::string tree_file_bytes(const std::vector<escaneo::FolderTreeNode>& arbol,
                            const std::vector<std::uint32_t>& raices);

// Held around the pair's writes, by every process.
inline constexpr const char* ARCHIVO_CERROJO_ULTIMO = "ultimo.lock";
// Writes ultimo\arbol.bin, then (only if that worked) ultimo\resumen.json,
// marked with the tree's BLAKE3 so a reader can tell a pair torn by a kill
// between the two renames. Answers the first failure; a failed write leaves
// no temporary file.
win::CodigoError save_last_analysis(const std::string& carpeta_datos, const std::string& arbol,
                                    const std::string& resumen);
// The summary with a last member "arbol_blake3" (hex) added; readers skip it.
std::string mark_summary_for_tree(std::string_view resumen, std::string_view arbol);
// False only when the summary carries a tree mark that does not match.
bool summary_fits_tree(std::string_view resumen, std::string_view arbol);

// The id must belong to the tree.
std::string node_path(const std::vector<escaneo::FolderTreeNode>& arbol, std::uint32_t id);

}  // namespace corrida
