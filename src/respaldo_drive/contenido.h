#pragma once
// What the folders Google Drive backs up hold: totals per content class,
// the largest subfolders and their largest children, measured on the local
// disk (Google itself is never asked).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace respaldo_drive {

struct TotalClase {
  std::string clase;
  std::uint64_t bytes = 0;
  std::uint64_t archivos = 0;
};
using TotalesClase = std::vector<TotalClase>;

struct Subcarpeta {
  std::string nombre;  // empty for the loose files of a backed-up folder
  std::string ruta;
  std::uint64_t bytes = 0, archivos = 0;
  TotalesClase clases;
  std::uint64_t modificado = 0;  // Unix seconds; 0 when no file is dated after 1970
  std::vector<Subcarpeta> hijos;
};

struct CarpetaRespaldada {
  std::string ruta;
  bool existe = false;
  std::uint64_t bytes = 0, archivos = 0;
  TotalesClase clases;
  std::vector<Subcarpeta> sub;
};

// One class name for a file's full path, already lower-cased: the first of
// twelve rules (Drive's own temporary folders, AI models, Python and Node
// environments, build output, archives, programs, virtual machines, video,
// audio, AI data, anything else) that holds.
std::string_view classify_drive_content(std::string_view ruta_minusculas);

// One file more; a new class goes at the end (first-seen order).
void add_to_class_totals(TotalesClase& totales, std::string_view clase, std::uint64_t bytes);
void merge_class_totals(TotalesClase& destino, const TotalesClase& otros);

// Everything below the folder (links and junctions neither counted nor
// entered; a cloud placeholder with its logical size), on the data-parallel
// pool at three levels, merged in listing order.
CarpetaRespaldada measure_backed_up_folder(const std::string& ruta);
std::vector<CarpetaRespaldada> measure_backed_up_folders(const std::vector<std::string>& rutas);

nlohmann::ordered_json to_json(const std::vector<CarpetaRespaldada>& carpetas);

}  // namespace respaldo_drive
