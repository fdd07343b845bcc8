#pragma once
// The pieces of the Recycle Bin kind that other callers and tests use.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "win/bajo_raiz.h"

#include "win/errores.h"
#include "win/resultado.h"

namespace limpieza {

// The parent folder resolved (links, junctions, short names) joined with the
// item's name, without "\\?\" ("\\?\UNC\" becomes "\\"): the path the bin
// lists the item under. None without a parent or name, or when the parent
// cannot be resolved.
std::optional<std::string> canonical_recycle_path(std::string_view ruta);

// Below a cloud sync root, or carrying a cloud attribute.
bool is_cloud_synced_file(std::string_view ruta);
// True when the folder cannot be listed, holds an offline or
// recall-on-data-access entry, or more than 100,000 entries in all (links
// are not entered); `entradas` counts across the whole walk.
bool folder_has_cloud_only_files(std::string_view carpeta, std::uint64_t& entradas);

// Deletes a file, a link (never its target) or a folder with everything in
// it (entries in parallel), read-only ones too. Bytes of deleted files go to
// `borrados` as they go. A set `parar` stops before each folder is entered
// (ERROR_OPERATION_ABORTED); the first failure leaves its folder in place.
// The same for an item already held (its folders entered by their handles).
win::CodigoError delete_reached_for_good(const win::ItemAbierto& item, std::atomic<std::uint64_t>& borrados,
                                         const std::atomic<bool>& parar);
win::CodigoError delete_for_good(std::string_view ruta, std::atomic<std::uint64_t>& borrados,
                                 const std::atomic<bool>& parar);

}  // namespace limpieza
