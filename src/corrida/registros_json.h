#pragma once
// The one written form of each result record: the `terminado` event,
// resumen.json and every command that returns these records use it.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corrida/tipos.h"

namespace corrida {

using ojson = nlohmann::ordered_json;

ojson serialize_analysis_result(const corrida::Resumen& r);
ojson serialize_finding(const corrida::Hallazgo& h);
ojson serialize_finding_item(const corrida::Item& i);
ojson serialize_folder_nodes(const std::vector<corrida::NodoVista>& nodos);
ojson serialize_large_file(const escaneo::LargeFileEntry& g);
// The array of `discos` (the caller writes the key).
ojson serialize_drives(const std::vector<plataforma::Disco>& discos);
// The array of `tipos`, `edades` or `tamanos`.
ojson serialize_type_totals(const std::vector<corrida::TiposRaiz>& lista);
// null or the Incremental object.
ojson serialize_incremental(const std::optional<corrida::Incremental>& inc);

std::vector<corrida::TiposRaiz> make_root_type_totals(const std::vector<std::string>& raices,
                                                      const std::vector<std::vector<escaneo::TotalTipo>>& listas);

// Compact text; invalid UTF-8 is replaced rather than failing the write.
std::string compact_text(const ojson& j);
// Indented with two blanks, as the list files are written.
std::string indented_text(const ojson& j);

}  // namespace corrida
