#pragma once
// The reading side of the surface test: the physical drive read in 4 MiB
// blocks from a start block, each block timed and classified, everything
// reported as frames to a sink. Runs on a thread of this process when it is
// elevated, else in the elevated copy (--superficie) writing to the pipe.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "superficie/marcos.h"

namespace superficie {

inline constexpr std::uint64_t kSlowLimitUs = 1'000'000;
inline constexpr std::uint64_t kRelativeFactor = 10;
inline constexpr std::size_t kMedianFrom = 16;
inline constexpr std::size_t kGoodHistory = 255;
inline constexpr std::chrono::milliseconds kRereadPause{200};
inline constexpr std::uint64_t kScanChunk = 524'288;

// Runs the whole test on the calling thread.
void surface_test(std::string_view numero, std::uint64_t primero, std::uint64_t tamano, const SurfaceFrameSink& sink);

// The in-process reader: surface_test into the channel until the stop flag is
// set or the receiver has gone; clears `corriendo` when it ends, then drops
// the sender.
void surface_test_thread(std::string numero, std::uint64_t primero, std::uint64_t tamano,
                         std::shared_ptr<std::atomic<bool>> parar, FrameChannel::Sender emisor,
                         std::atomic<bool>& corriendo);

// Unsigned decimal, one leading "+" allowed; nothing for "", a lone sign,
// any other character or overflow.
std::optional<std::uint64_t> parse_decimal_argument(std::string_view texto);

// The elevated copy: args are program, "--superficie", disk number, pipe
// name, start block, disk size. Always answers exit code 0.
int run_surface_mode(const std::vector<std::string>& args);
// The same over a given output (null: the pipe could not be opened).
void stream_surface_test(std::string_view numero, std::uint64_t primero, std::uint64_t tamano, FrameOutput* salida);

}  // namespace superficie
