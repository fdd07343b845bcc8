#pragma once
// Models of local AI programs: one entry per model, with what removing it frees.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corrida/analisis.h"
#include "corrida/tipos.h"
#include "escaneo/tipos.h"
#include "hallazgos/pasos.h"
#include "win/archivos.h"

namespace modelos_ia {

inline constexpr std::uint64_t UMBRAL_MODELO = 104'857'600;  // 100 MiB: stores, folders, big files
inline constexpr std::uint64_t UMBRAL_IMAGEN = 524'288'000;  // 500 MiB: image-generation files

struct BigFile {
  std::string path;
  std::uint64_t size = 0;
  bool operator==(const BigFile&) const = default;
};

struct ModelEntry {
  std::string app;
  std::string model;
  std::string path;
  std::vector<BigFile> big_files;
  std::vector<std::string> weight_hashes;
  std::optional<std::string> same_as;
  std::uint64_t freed_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t modified = 0;
  bool via_ollama = false;
  bool operator==(const ModelEntry&) const = default;
};

// `raices`: the analysis roots without trailing "\" and lower-cased ("c:").
// Sorted by freed bytes, largest first (stable).
std::vector<ModelEntry> find_ai_models(const std::vector<escaneo::LargeFileEntry>& grandes,
                                       const std::vector<std::string>& raices);

// Nothing when the folder holds less than 100 MiB.
std::optional<ModelEntry> walk_model_folder(const std::string& app, const std::string& model,
                                            const std::string& carpeta);
void collect_big_files(const std::string& carpeta, int profundidad, std::vector<BigFile>& salida);
std::vector<std::string> hex_named_files(const std::vector<BigFile>& archivos);
bool is_model_weight_file(std::string_view nombre);
// Entry paths in listing order; an unreadable folder gives none.
std::vector<std::string> list_model_folder(const std::string& carpeta);
bool path_outside_stores(const std::vector<std::string>& almacenes, char separador, std::string_view ruta);
bool path_within_roots(const std::vector<std::string>& raices, std::string_view ruta);
std::vector<corrida::Item> model_items(const std::vector<ModelEntry>& entradas);

// A variable's value when it is set, valid UTF-8 and not blank; untrimmed.
std::optional<std::string> usable_variable(std::string_view nombre);
// USERPROFILE unless unset, invalid, empty or exactly "/".
std::optional<std::string> home_folder();
// Component by component, case-sensitive ("C:\a\" equals "C:\a").
bool same_path_components(std::string_view a, std::string_view b);

// The Ollama stores' models, appended in store and gathering order.
void append_ollama_models(std::vector<ModelEntry>& entradas);
// The name "ollama rm" takes for a manifest path, or nothing.
std::optional<std::string> ollama_model_name(std::string_view ruta);

// `same_as` on each entry holding a model an earlier entry holds.
void mark_same_models(std::vector<ModelEntry>& entradas);
// Three samples (start, middle, end) of 256 KiB are byte for byte equal.
bool same_file_samples(win::Archivo& a, win::Archivo& b, std::uint64_t tam);

// The findings run's model pass: `modelos_ia`, then `modelos_ollama`.
void ai_models_step(const corrida::FindingsInput& e, hallazgos::Trabajo& t);

}  // namespace modelos_ia
