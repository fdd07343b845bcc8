#pragma once
// Which big folders of the held analysis exist in one place only: each
// personal folder's large subfolders and each large top-level folder of the
// other drives, graded by where a copy lies (a cloud sync root, a folder
// Google Drive backs up, a same-named folder of about the same size under
// another analysed root, or nowhere). A pure function of the tree and the
// outside lists, so the caller reads the outside first and locks the tree
// for this alone.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "escaneo/nube.h"
#include "escaneo/tipos.h"

namespace riesgo {

struct Exterior {
  std::vector<std::string> personales;    // the user's shell folders
  std::vector<std::string> google_drive;  // what Google Drive backs up
  std::vector<escaneo::RaizNube> nubes;   // cloud sync roots
  std::string unidad_sistema = "C:";
};

// {carpetas: [{ruta, nombre, raiz, bytes, local, copia, donde, nuevo}],
//  analizados: [root paths]}; the folders largest `local` first.
nlohmann::ordered_json build_risk_report(const std::vector<escaneo::FolderTreeNode>& arbol,
                                         const std::vector<std::uint32_t>& raices, const Exterior& fuera);

}  // namespace riesgo
