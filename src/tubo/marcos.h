#pragma once
// The one-way framed stream from the elevated table reader to the analysis
// that started it: a kind byte, a drive-letter byte, a 32-bit little-endian
// payload length and the payload. Writer side (the frame writer and the
// progress sink of the elevated copy) and reader side (read_helper_pipe and
// the state it shares with the table phase).
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mft/registros.h"
#include "win/reloj.h"
#include "win/resultado.h"
#include "win/tuberia_nombrada.h"

namespace tubo {

enum Kind : std::uint8_t {
  KIND_TABLE_PROGRESS = 1,
  KIND_TABLE = 2,
  KIND_JOURNAL = 3,
  KIND_CHANGED = 4,
  KIND_JOURNAL_PROGRESS = 5,
};
inline constexpr std::uint32_t MAX_PAYLOAD = 0x5DC00000;
inline constexpr std::size_t HEADER_BYTES = 6;
inline constexpr std::uint64_t MAX_CHANGED_NUMBERS = 300'011;

// Where the elevated copy writes (the pipe's client end, or a test's bytes).
class Salida {
 public:
  virtual ~Salida() = default;
  virtual win::Resultado<std::size_t> write(const void* datos, std::size_t tam) = 0;
};

// The frame writer: the output behind one lock, so that frames never
// interleave, and the run's failed flag, which every failed write sets.
struct FrameWriter {
  explicit FrameWriter(std::unique_ptr<Salida> s) : salida(std::move(s)) {}
  std::mutex lock;
  std::unique_ptr<Salida> salida;
  std::atomic<bool> failed{false};

  // False (and the flag set) when any byte could not be written.
  bool write_frame(std::uint8_t kind, char letter, std::string_view payload);
  // A kind-2 frame of `block_bytes` (records_block_size) bytes, encoded and
  // written a piece at a time so that the reader decodes while it arrives.
  bool write_table_frame(char letter, const mft::RecordList& records, std::uint64_t block_bytes);
};

// send_progress_frame's context for one volume.
struct ProgressSink {
  ProgressSink(FrameWriter& w, char l) : writer(w), letter(l) {}
  FrameWriter& writer;
  char letter;
  std::mutex time_lock;
  win::Monotono::time_point last_sent{};

  // One second before the read, so the first report goes out at once.
  void start() {
    std::lock_guard<std::mutex> g(time_lock);
    last_sent = win::monotono() - std::chrono::seconds(1);
  }
};
// Sends (done, total) as kind 1 or 5 when done reached total or more than
// 149 ms passed since the last frame of the volume.
void send_progress_frame(ProgressSink& sink, bool journal, std::uint64_t done, std::uint64_t total);

std::string journal_payload(const mft::JournalState& j);
std::string changed_payload(std::uint64_t journal_changed, const std::vector<std::uint64_t>& numbers,
                            const mft::RecordList& records);
// A kind-4 payload checked in full; nothing when any check fails.
std::optional<mft::ChangedRecords> decode_changed_payload(std::string_view payload);

// Where the reader reads from (the pipe's server end, or a test's bytes).
class Fuente {
 public:
  virtual ~Fuente() = default;
  virtual win::CodigoError connect() = 0;  // ConnectNamedPipe
  virtual win::Resultado<std::size_t> read(void* datos, std::size_t tam) = 0;
  virtual win::Resultado<win::DWORD> client_process_id() = 0;
  virtual void disconnect() = 0;
};

// A named pipe's server end as a source (the elevated helpers' pipes).
std::unique_ptr<Fuente> pipe_source(std::unique_ptr<win::TuberiaServidor> servidor);

// What the table phase and the reader thread share for one run of the
// elevated copy.
struct HelperPipeState {
  std::atomic<bool> connected{false};
  std::atomic<bool> stop{false};
  std::atomic<bool> table_seen{false};

  // The process allowed to feed records, and what started below it: set by
  // the phase once the elevated copy's starter is running. 0: not yet.
  std::atomic<win::DWORD> allowed_process{0};
  std::atomic<bool> allowed_known{false};

  std::mutex progress_lock;
  std::map<std::uint8_t, std::pair<std::uint64_t, std::uint64_t>> progress;
  std::mutex records_lock;
  std::vector<std::pair<std::uint8_t, mft::RecordList>> records;
  std::mutex entries_lock;
  std::map<char, mft::HelperVolumeEntry> entries;

  std::unique_ptr<Fuente> pipe;  // the reader thread's; closed when it ends
};

// The reader thread's body: everything it gets is left in `state`.
void read_helper_pipe(HelperPipeState& state);

}  // namespace tubo
