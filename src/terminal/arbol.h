#pragma once
// The folder listing of the analysis without a window: the roots, up to 40
// largest subfolders of each, and up to 40 of each of those.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "escaneo/tipos.h"
#include "corrida/tipos.h"

namespace terminal {

inline constexpr std::size_t SUBCARPETAS_POR_CARPETA = 40;

corrida::NodoVista node_view(const std::vector<escaneo::FolderTreeNode>& arbol, std::uint32_t id);

// Decimal node id -> array of NodoVista objects, keys in byte order.
nlohmann::json folder_listing(const std::vector<escaneo::FolderTreeNode>& arbol,
                              const std::vector<std::uint32_t>& raices);

nlohmann::json node_view_json(const corrida::NodoVista& n);

}  // namespace terminal
