#pragma once
// The surface reader's frames: a kind byte, a 32-bit little-endian payload
// length and the payload; the same stream in the in-process channel and on
// the named pipe from the elevated copy. Also the channel itself and the pipe
// reader of the non-elevated side.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tubo/marcos.h"
#include "win/resultado.h"

namespace superficie {

inline constexpr std::uint8_t kKindGeometry = 1;
inline constexpr std::uint8_t kKindBlock = 2;
inline constexpr std::uint8_t kKindEnd = 3;
inline constexpr std::uint8_t kKindError = 4;

inline constexpr std::uint64_t kBlockBytes = 4'194'304;
inline constexpr std::size_t kFrameHeaderBytes = 5;
inline constexpr std::size_t kBlockPayloadBytes = 25;
inline constexpr std::size_t kGeometryPayloadBytes = 16;
inline constexpr std::uint32_t kPipePayloadLimit = 4096;

inline constexpr std::uint8_t kStatusNormal = 1;
inline constexpr std::uint8_t kStatusSlow = 2;
inline constexpr std::uint8_t kStatusUnreadable = 3;

struct BlockResult {
  std::uint64_t bloque = 0;
  std::uint64_t us = 0;
  std::uint8_t estado = 0;
  std::uint64_t ilegibles = 0;
  bool operator==(const BlockResult&) const = default;
};
struct Geometry {
  std::uint64_t tamano = 0;
  std::uint64_t sector = 0;
  bool operator==(const Geometry&) const = default;
};

std::string encode_geometry(const Geometry& g);
std::optional<Geometry> decode_geometry(std::string_view payload);  // exactly 16 bytes
std::string encode_block_result(const BlockResult& b);
std::optional<BlockResult> decode_block_result(std::string_view payload);  // exactly 25 bytes
// Header and payload, as on the pipe.
std::string encode_frame(std::uint8_t kind, std::string_view payload);

// (kind, payload) -> go on?
using SurfaceFrameSink = std::function<bool(std::uint8_t kind, std::string_view payload)>;

struct SurfaceFrame {
  std::uint8_t kind = 0;
  std::string payload;
};

// Many senders, one receiver; closed once every sender has gone.
class FrameChannel {
 public:
  // The sending end: the channel closes when the last one is destroyed.
  class Sender {
   public:
    explicit Sender(std::shared_ptr<FrameChannel> c);
    Sender(const Sender& o);
    Sender(Sender&& o) noexcept : canal_(std::move(o.canal_)) {}
    Sender& operator=(const Sender&) = delete;
    ~Sender();
    // False when the receiver has gone.
    bool send(SurfaceFrame f);

   private:
    std::shared_ptr<FrameChannel> canal_;
  };
  static std::pair<std::shared_ptr<FrameChannel>, Sender> make();

  enum class Recibido { frame, timeout, closed };
  // Waits at most `espera` for a frame.
  Recibido receive(SurfaceFrame& out, std::chrono::milliseconds espera);
  void drop_receiver();  // senders' sends fail from now on

 private:
  FrameChannel() = default;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<SurfaceFrame> cola_;
  int emisores_ = 0;
  bool receptor_ = true;
};

// The byte stream the pipe reader reads (the pipe's server end, or a test's
// bytes): the same source the table helper's reader reads.
using FrameSource = tubo::Fuente;

struct PipeReaderState {
  std::atomic<bool> connected{false};
  std::atomic<bool> stop{false};
  // Only this process (the started PowerShell) or one below it may feed
  // frames; 0 until known. A client refused is dropped unread.
  std::atomic<win::DWORD> allowed_process{0};
  std::atomic<bool> allowed_known{false};
};

// The reader thread's body: forwards whole frames until the stream ends, a
// frame announces more than 4,096 bytes, the stop flag is set or the receiver
// has gone. Clears the running flag on the way out.
// The source is closed before the flag is cleared, the sender dropped after.
void read_surface_pipe(std::unique_ptr<FrameSource> fuente, PipeReaderState& estado, FrameChannel::Sender emisor,
                       std::atomic<bool>& corriendo);

// Where the elevated copy writes.
class FrameOutput {
 public:
  virtual ~FrameOutput() = default;
  virtual win::Resultado<std::size_t> write(const void* datos, std::size_t tam) = 0;
};
// Header, length and payload in three writes, each written in full.
bool write_surface_frame(FrameOutput& salida, std::uint8_t kind, std::string_view payload);

}  // namespace superficie
