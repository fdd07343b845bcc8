#pragma once
// Cached Windows Installer packages that nothing installed refers to.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "corrida/analisis.h"
#include "hallazgos/pasos.h"

namespace instalador {

inline constexpr std::uint64_t UMBRAL_HUERFANOS = 209'715'200;  // 200 MiB
inline constexpr std::uint64_t EDAD_HUERFANO = 2'592'000;       // 30 days

struct InstallerCacheOrphan {
  std::string path;
  std::uint64_t size = 0;
  bool operator==(const InstallerCacheOrphan&) const = default;
};

// SystemRoot when it is a drive path ("X:..."), else C:\Windows; then "\Installer".
std::string installer_cache_folder();

// 1 to 16 ASCII letters or digits, then ".msi" or ".msp" (any letter case).
bool is_installer_cache_file_name(std::string_view nombre);

// The file names (ASCII lower case) of every LocalPackage of every product
// and patch; nothing at all when a key that exists cannot be opened or
// listed, so that no needed package is ever taken for an orphan.
std::unordered_set<std::string> referenced_installer_packages();

// The top-level files of the folder that are cache packages, unreferenced
// and written before `corte` (a Windows file time).
std::vector<InstallerCacheOrphan> list_installer_cache(std::string_view carpeta,
                                                       const std::unordered_set<std::string>& referenciados,
                                                       std::uint64_t corte);

// Never fails: any unreadable piece gives the empty list.
std::vector<InstallerCacheOrphan> find_installer_orphans(std::uint64_t ahora_unix);

// The `instalador_huerfano` finding when the orphans reach 200 MiB.
void installer_orphans_step(const corrida::FindingsInput& e, hallazgos::Trabajo& t);

}  // namespace instalador
