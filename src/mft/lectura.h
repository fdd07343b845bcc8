#pragma once
// Raw reads of a volume or physical disk: aligned buffers, the transfer-cap
// step-down for drivers that refuse large unbuffered transfers, the reading
// thread that streams the file table's pieces, and the failure type of every
// table read.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "win/volumen.h"

namespace mft {

// An I/O failure: the Windows code and the full text shown to the user.
struct IoError {
  win::DWORD code = win::kErrorGenFailure;
  std::string text;
};
IoError io_error_from_code(win::DWORD code);  // text: the system's message

struct TableReadError {
  enum class Kind { NeedsAdmin, NotNtfs, Io, Format, Cancelled };
  Kind kind = Kind::Io;
  IoError io;          // Io
  std::string format;  // Format

  static TableReadError needs_admin() { return {Kind::NeedsAdmin, {}, {}}; }
  static TableReadError not_ntfs() { return {Kind::NotNtfs, {}, {}}; }
  static TableReadError cancelled() { return {Kind::Cancelled, {}, {}}; }
  static TableReadError from_io(IoError e) { return {Kind::Io, std::move(e), {}}; }
  static TableReadError bad_format(std::string texto) { return {Kind::Format, {}, std::move(texto)}; }
  std::string message() const;  // the text the table phase reports
};

// A value or a table-read failure.
template <class T>
using Leido = std::variant<T, TableReadError>;
template <class T>
bool ok(const Leido<T>& r) {
  return r.index() == 0;
}

struct VolumeReader {
  VolumeReader(std::unique_ptr<win::Dispositivo> h, std::uint64_t b, std::uint64_t l)
      : handle(std::move(h)), base(b), limit(l) {}
  std::unique_ptr<win::Dispositivo> handle;
  std::uint64_t base = 0;
  std::uint64_t limit = UINT64_MAX;
  std::mutex lock;  // held from the seek to the last transfer of each read
};

// Zero-filled bytes whose first byte lies on a 4096-byte boundary.
class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  explicit AlignedBuffer(std::size_t n);
  AlignedBuffer(AlignedBuffer&& o) noexcept : datos_(o.datos_), tam_(o.tam_) {
    o.datos_ = nullptr;
    o.tam_ = 0;
  }
  AlignedBuffer& operator=(AlignedBuffer&& o) noexcept;
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  ~AlignedBuffer();
  std::uint8_t* data() { return datos_; }
  const std::uint8_t* data() const { return datos_; }
  std::size_t size() const { return tam_; }

 private:
  std::uint8_t* datos_ = nullptr;
  std::size_t tam_ = 0;
};

inline constexpr std::size_t TRANSFER_CAP_START = 1ull << 30;

// Exactly `length` bytes at reader position `offset` into a 4096-aligned destination.
std::optional<IoError> read_volume_at(VolumeReader& reader, std::uint64_t offset, void* destino, std::size_t length);
// The same for any destination (an unaligned one goes through a bounce buffer).
std::optional<IoError> read_volume_exact(VolumeReader& reader, std::uint64_t offset, void* destino, std::size_t length);

struct ReadPiece {
  bool on_disk = true;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// The two queues between the calling thread and the reading thread: a pool
// of empty buffers (unbounded) and the filled queue (one message at most).
struct PieceChannels {
  struct Filled {
    AlignedBuffer buffer;
    std::size_t used = 0;
    std::optional<IoError> error;
  };
  std::mutex m;
  std::condition_variable cambio;
  std::deque<AlignedBuffer> pool;
  bool pool_closed = false;
  std::optional<Filled> filled;
  bool filled_closed = false;

  void give_back(AlignedBuffer b);      // caller: a used buffer back to the pool
  std::optional<Filled> take_filled();  // caller: nullopt once closed and empty
  void close_all();                     // either side
};

void mft_worker_loop(const std::vector<ReadPiece>& pieces, const std::atomic<bool>& cancel, VolumeReader& reader,
                     PieceChannels& canales);

}  // namespace mft
