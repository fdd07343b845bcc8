#pragma once
// Whole-table read of an NTFS volume: the $MFT streamed in 8 MiB pieces on a
// reading thread while this thread and a few more decode each piece in
// ranges, with the physical-disk and file-layout roads when the volume
// device cannot be read.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mft/lectura.h"
#include "mft/registros.h"

namespace mft {

using ProgressCallback = std::function<void(std::uint64_t done, std::uint64_t total)>;
using Registros = RecordList;

Leido<Registros> read_volume_table(char letter, const std::atomic<bool>& cancel, const ProgressCallback& progress);
Leido<Registros> read_mft(VolumeReader& reader, const std::atomic<bool>& cancel, const ProgressCallback& progress);
// GetVolumeInformationW's file-system name of "X:\".
win::Resultado<std::string> file_system_name(char letter);

inline constexpr std::uint64_t PIECE_BYTES = 4'194'304;

}  // namespace mft
