#pragma once
// Similar pictures: the 64-bit difference hash of one picture file, the
// grouping of hashes at most 4 bits apart, and the `fotos_parecidas` step.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corrida/analisis.h"
#include "hallazgos/copias.h"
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
  // The drive it lies on (location_key): pictures on two drives never stand
  // against each other, as exact duplicates do not.
  std::string lugar;
  bool resguardo = false;  // in a backup or a folder the program made: never offered
};

// The drive root of `roots` (lower case, no trailing backslash) that holds
// the lower-case path, the longest one; else its first two characters.
std::string location_key(std::string_view ruta_minusculas, const std::vector<std::string>& raices);
struct PictureGroup {
  std::uint64_t reclaimable = 0;
  // Candidate indices: the kept one first (a personal one when any is, else
  // one outside backups), then the offered ones; backup copies are neither.
  std::vector<std::uint64_t> members;
};

// Records in ascending candidate order; groups with something to offer, in their order.
std::vector<PictureGroup> group_pictures(const std::vector<PictureHashRecord>& registros);

void similar_pictures_step(const corrida::FindingsInput& e, Trabajo& t);

}  // namespace hallazgos
