#pragma once
// How the disk behind a drive letter answers small random reads past the
// system cache: what it does, where its seek-penalty flag says what it is
// (virtual disks often call themselves rotating). Either the speed test's
// last figure for the disk or a short timed probe: unbuffered 4 KiB reads at
// random places of files of the drive, one at a time.
#include <chrono>
#include <cstdint>
#include <optional>

namespace win {

struct LatenciaLecturas {
  std::uint32_t lecturas = 0;               // reads timed one at a time (0: the speed test's figure)
  std::chrono::nanoseconds cuartil_bajo{};  // a quarter of the reads took no longer
  std::chrono::nanoseconds mediana{};
  // Then `juntas` reads of further files at once, each on a thread of its
  // own, and the time until the last was done: a disk that seeks serves
  // them one after another, one that is only busy serves them together.
  std::uint32_t juntas = 0;
  std::chrono::nanoseconds todas_juntas{};
};

// Measured once per disk while the program runs (drives on one disk share
// the answer). The probe takes about kPresupuestoSondeo of the monotonic
// clock, and three reads more at most when finding files took it all.
// Nothing when the drive is not mapped or no file of it could be read.
inline constexpr std::chrono::milliseconds kPresupuestoSondeo{40};
std::optional<LatenciaLecturas> drive_random_read_latency(char letra);

// The speed test's random 4 KiB reads at queue depth 1 (the mean time of
// one) stand for the disk from now on, instead of a probe.
void record_random_read_latency(char letra, std::chrono::nanoseconds media);

}  // namespace win
