#pragma once
// The two roads left when the volume device cannot be read raw: the same
// bytes through the physical disk, and NTFS's own file list
// (FSCTL_QUERY_FILE_LAYOUT), which also re-reads single changed files.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "mft/decodificar.h"
#include "mft/lectura.h"
#include "mft/tabla_volumen.h"

namespace mft {

Leido<std::unique_ptr<VolumeReader>> map_volume_to_physical_disk(win::Dispositivo& volume);
Leido<Registros> enumerate_file_layout(VolumeReader& volume, const std::atomic<bool>& cancel,
                                       const ProgressCallback& progress);

// The catch-up's volume handle and its 1 MiB answer buffer, lent per call.
struct LayoutWork {
  explicit LayoutWork(win::Dispositivo& v) : volume(&v), buffer(1u << 20) {}
  win::Dispositivo* volume;
  AlignedBuffer buffer;
};
// Appends the entries of one file; the number of file entries in the answer
// (0 when the file is gone), or the system error.
win::Resultado<std::size_t> query_changed_records(LayoutWork& work, std::uint64_t file_reference, Registros& out);

void decode_layout_entry(const std::uint8_t* entry, std::size_t available, PartialRecord& p);

inline constexpr std::uint32_t LAYOUT_FLAGS_RESTART = 0x37;
inline constexpr std::uint32_t LAYOUT_FLAGS_CONTINUE = 0x36;

}  // namespace mft
