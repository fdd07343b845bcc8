#pragma once
// The step "carpetas frías": Windows itself and the analysed drives as a
// whole (hibernation, components, Installer cache and drivers, unreadable
// space, the Recycle Bin, cold folders).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corrida/analisis.h"
#include "hallazgos/pasos.h"

namespace hallazgos {

inline constexpr std::uint64_t UMBRAL_HIBERNACION = 1'073'741'824;    // 1 GiB
inline constexpr std::uint64_t UMBRAL_RESTAURACION = 10'737'418'240;  // 10 GiB
inline constexpr std::uint64_t UMBRAL_PAPELERA = 104'857'600;         // 100 MiB
inline constexpr std::uint64_t UMBRAL_FRIA = 1'073'741'824;           // 1 GiB
inline constexpr std::uint64_t EDAD_FRIA = 63'158'400;                // 731 days

// (bytes, items) of the drive's Recycle Bin; (0, 0) when the query fails.
std::pair<std::uint64_t, std::uint64_t> recycle_bin_size(std::string_view unidad);

// Each root's node index and its name without trailing "\" and "/", in root order.
std::vector<std::pair<std::uint32_t, std::string>> root_folder_paths(const std::vector<std::uint32_t>& raices,
                                                                     const std::vector<escaneo::FolderTreeNode>& arbol);

// Strictly below the folder (case-insensitive; trailing separators ignored).
bool path_is_below(std::string_view ruta, std::string_view carpeta);

// The drive texts ("C:") of the analysed roots, sorted, repeats dropped
// ignoring letter case (so "C:\" and "c:\Users" count one drive).
std::vector<std::string> analysed_drive_texts(const corrida::FindingsInput& e);

// The finders of the Installer cache and of the driver store (folders above
// this one) come in as steps; empty ones append nothing.
struct PasosSistema {
  std::function<void(const corrida::FindingsInput&, Trabajo&)> instalador;
  std::function<void(const corrida::FindingsInput&, Trabajo&)> drivers;
  // The user's personal folders; empty: escaneo::user_shell_folders.
  std::function<std::vector<std::string>()> carpetas_personales;
};
void system_step(const corrida::FindingsInput& e, Trabajo& t, const PasosSistema& pasos);

}  // namespace hallazgos
