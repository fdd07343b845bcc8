#pragma once
// Folder snapshots (fotos\<id>.json: folders of at least 50 MiB down to five
// levels below each root, the 30 highest ids kept) and the notes on what the
// largest files are.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "escaneo/tipos.h"

namespace corrida {

inline constexpr std::uint64_t UMBRAL_FOTO = 52'428'800;
inline constexpr std::size_t FOTOS_GUARDADAS = 30;

std::vector<std::pair<std::string, std::uint64_t>> pick_snapshot_folders(
    const std::vector<escaneo::FolderTreeNode>& arbol, const std::vector<std::uint32_t>& raices);
std::string snapshot_text(const std::vector<std::pair<std::string, std::uint64_t>>& carpetas);
// The number a name of the fotos folder reads as ("12.json" -> 12).
std::optional<std::uint64_t> snapshot_number(std::string_view nombre);
std::vector<std::uint64_t> list_snapshot_numbers(const std::vector<std::string>& nombres);

// Written through a temporary file and a rename; failures are not reported.
void take_folder_snapshot(const std::string& carpeta_datos, const std::vector<escaneo::FolderTreeNode>& arbol,
                          const std::vector<std::uint32_t>& raices, std::uint64_t id);

// The findings engine's explainer, handed in with the run's options: the
// installed programs (read once per call) and the note of one file.
struct Explicador {
  std::function<std::vector<std::string>()> list_uninstall_entries;
  std::function<std::optional<std::string>(const std::string& ruta, std::uint64_t bytes,
                                           const std::vector<std::string>& instalados)>
      explain_file;
};

// The first 100 entries, each with its note.
std::vector<escaneo::LargeFileEntry> explain_file_kinds(const std::vector<escaneo::LargeFileEntry>& grandes,
                                                        const Explicador& e);

}  // namespace corrida
