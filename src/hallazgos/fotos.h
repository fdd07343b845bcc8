#pragma once
// Similar pictures: the 64-bit difference hash of one picture file, the
// grouping of hashes at most 4 bits apart, and the `fotos_parecidas` step.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "corrida/analisis.h"
#include "hallazgos/pasos.h"
#include "win/imagen.h"

namespace hallazgos {

struct PictureHash {
  std::uint64_t hash = 0;
  std::uint64_t pixels = 0;  // width x height as stored, before any turn
  std::uint64_t size = 0;    // the file's size when it was read
};

// Nothing for a file that is not a usable picture (no reason given).
std::optional<PictureHash> photo_perceptual_hash(std::string_view ruta);

// Bytes of decoded pixels the pool's workers may hold at once (one picture
// alone may pass it), and the most they held since the budget was set.
inline constexpr std::uint64_t kPictureMemoryBudget = 536'870'912;
void set_picture_memory_budget(std::uint64_t bytes);
std::uint64_t picture_memory_peak();

// The hash of an upright grey picture (9 x 8 thumbnail by area averaging);
// nothing when smaller than 9 x 8 or flat.
std::optional<std::uint64_t> grey_difference_hash(const win::Imagen& gris);

struct PictureHashRecord {
  std::uint64_t indice = 0;  // candidate index
  std::uint64_t hash = 0;
  std::uint64_t pixels = 0;
  std::uint64_t size = 0;
  bool personal = false;  // in one of the user's own folders (Pictures, Documents…)
};

struct PictureGroup {
  std::uint64_t reclaimable = 0;
  std::vector<std::uint64_t> members;  // candidate indices, the kept one first (a personal one when any is)
};

// Records in ascending candidate order; groups of two or more, in their order.
std::vector<PictureGroup> group_pictures(const std::vector<PictureHashRecord>& registros);

void similar_pictures_step(const corrida::FindingsInput& e, Trabajo& t);

}  // namespace hallazgos
