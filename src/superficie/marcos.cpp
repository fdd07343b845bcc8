/*
 * Packs the test's results into little-endian bytes and back, and moves frames from reader to
 * receiver through a queue guarded by a mutex. In the elevated case read_surface_pipe waits for a
 * permitted client, cuts its byte stream into frames and sends them into that same queue, so the
 * receiver works alike in both cases. The channel counts its live senders, and that count tells a
 * quiet reader from one that has ended.
 */
#include "superficie/marcos.h"

#include <thread>

#include "win/entorno.h"
#include "win/tuberia_nombrada.h"

namespace superficie {
namespace {

// Low byte first: the value 4096 in four bytes is 00 10 00 00. Bits beyond `n` bytes are dropped.
void put(std::string& s, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}
std::uint64_t le(const char* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// A pipe may deliver fewer bytes than asked, so it loops until `n` are in. An error or a zero-byte
// read fails, possibly with part of the data already consumed.
bool leer_exacto(FrameSource& f, char* d, std::size_t n) {
  while (n > 0) {
    auto r = f.read(d, n);
    if (!r || *r == 0) return false;
    d += *r;
    n -= *r;
  }
  return true;
}

bool escribir_todo(FrameOutput& s, const char* d, std::size_t n) {
  while (n > 0) {
    auto r = s.write(d, n);
    if (!r || *r == 0) return false;
    d += *r;
    n -= *r;
  }
  return true;
}

// The started copy or a process below it; our own process connecting is the
// run releasing a reader whose copy never came.
bool cliente_aceptado(FrameSource& f, PipeReaderState& st, bool& terminar) {
  auto pid = f.client_process_id();
  // Without a process id the client is refused but `terminar` stays false, so the caller
  // disconnects it and waits for the next one.
  if (!pid) return false;
  const win::DWORD propio = win::DWORD(win::GetCurrentProcessId());
  // The copy can connect before the run has published which process it started, so the answer is
  // put off until that is known or a stop is asked. Our own process skips the wait.
  while (!st.allowed_known.load() && !st.stop.load() && *pid != propio) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Read after the known flag, so whoever fills the state must store the process id first and set
  // the flag second. An id of 0 admits nobody.
  const win::DWORD permitido = st.allowed_process.load();
  if (*pid != propio && st.allowed_known.load() && permitido != 0 && win::process_descends_from(*pid, permitido))
    return true;
  if (*pid == propio || st.stop.load()) terminar = true;
  return false;
}

}  // namespace

std::string encode_geometry(const Geometry& g) {
  std::string s;
  put(s, g.tamano, 8);
  put(s, g.sector, 8);
  return s;
}

std::optional<Geometry> decode_geometry(std::string_view p) {
  if (p.size() != kGeometryPayloadBytes) return std::nullopt;
  return Geometry{le(p.data(), 8), le(p.data() + 8, 8)};
}

// Fixed layout: block at offset 0, time at 8, status at 16, unreadable bytes at 17, 25 bytes in
// all. decode_block_result uses the same offsets, so both must change together.
std::string encode_block_result(const BlockResult& b) {
  std::string s;
  put(s, b.bloque, 8);
  put(s, b.us, 8);
  put(s, b.estado, 1);
  put(s, b.ilegibles, 8);
  return s;
}

std::optional<BlockResult> decode_block_result(std::string_view p) {
  // The exact length check keeps the fixed offsets below inside the payload. The status value
  // itself is not checked here.
  if (p.size() != kBlockPayloadBytes) return std::nullopt;
  return BlockResult{le(p.data(), 8), le(p.data() + 8, 8), std::uint8_t(p[16]), le(p.data() + 17, 8)};
}

// A block result becomes 30 bytes starting 02 19 00 00 00: kind 2, then length 25.
std::string encode_frame(std::uint8_t kind, std::string_view payload) {
  std::string s;
  put(s, kind, 1);
  put(s, payload.size(), 4);
  s.append(payload);
  return s;
}

FrameChannel::Sender::Sender(std::shared_ptr<FrameChannel> c) : canal_(std::move(c)) {
  std::lock_guard<std::mutex> g(canal_->m_);
  ++canal_->emisores_;
}
// Delegates to the counting constructor, so a copy counts as one more sender; a move passes the
// channel on and leaves the count as it was.
FrameChannel::Sender::Sender(const Sender& o) : Sender(o.canal_) {}
FrameChannel::Sender::~Sender() {
  // A moved-from sender holds no channel and was not counted separately.
  if (!canal_) return;
  {
    std::lock_guard<std::mutex> g(canal_->m_);
    --canal_->emisores_;
  }
  canal_->cv_.notify_all();
}

bool FrameChannel::Sender::send(SurfaceFrame f) {
  {
    std::lock_guard<std::mutex> g(canal_->m_);
    // Checked under the lock that drop_receiver takes, so no frame can enter the queue after it
    // was cleared.
    if (!canal_->receptor_) return false;
    canal_->cola_.push_back(std::move(f));
  }
  canal_->cv_.notify_all();
  return true;
}

std::pair<std::shared_ptr<FrameChannel>, FrameChannel::Sender> FrameChannel::make() {
  std::shared_ptr<FrameChannel> c(new FrameChannel());
  // The pair receives a counted copy and `s` goes on return, which leaves a count of one.
  Sender s(c);
  return {c, s};
}

FrameChannel::Recibido FrameChannel::receive(SurfaceFrame& out, std::chrono::milliseconds espera) {
  std::unique_lock<std::mutex> g(m_);
  cv_.wait_for(g, espera, [&] { return !cola_.empty() || emisores_ == 0; });
  // The queue is looked at before the sender count, so frames sent before the last sender went are
  // still delivered, and `closed` comes after them.
  if (!cola_.empty()) {
    out = std::move(cola_.front());
    cola_.pop_front();
    return Recibido::frame;
  }
  return emisores_ == 0 ? Recibido::closed : Recibido::timeout;
}

void FrameChannel::drop_receiver() {
  std::lock_guard<std::mutex> g(m_);
  receptor_ = false;
  cola_.clear();
}

void read_surface_pipe(std::unique_ptr<FrameSource> fuente, PipeReaderState& st, FrameChannel::Sender emisor_dado,
                       std::atomic<bool>& corriendo) {
  FrameChannel::Sender emisor(std::move(emisor_dado));
  // Declared after `emisor`, so it runs first on every return, including the one for a null
  // source.
  struct Fin {
    std::unique_ptr<FrameSource>& fuente;
    std::atomic<bool>& corriendo;
    ~Fin() {
      fuente.reset();
      corriendo.store(false, std::memory_order_release);
    }
  } fin{fuente, corriendo};
  if (!fuente) return;
  FrameSource& f = *fuente;
  for (;;) {
    auto e = f.connect();
    // The second code means a client connected before this call began to wait, which is as good as
    // success.
    if (e != win::kErrorSuccess && e != win::kErrorPipeConnected) return;
    bool terminar = false;
    if (cliente_aceptado(f, st, terminar)) break;
    if (terminar) return;
    f.disconnect();  // someone else's process: wait for the real copy
  }
  st.connected.store(true);
  for (;;) {
    char cabeza[kFrameHeaderBytes];
    if (!leer_exacto(f, cabeza, sizeof cabeza)) return;
    const std::uint64_t largo = le(cabeza + 1, 4);
    // Checked before the buffer is allocated, so the announced length cannot demand more than
    // 4,096 bytes.
    if (largo > kPipePayloadLimit) return;
    std::string carga(std::size_t(largo), '\0');
    if (largo > 0 && !leer_exacto(f, carga.data(), carga.size())) return;
    if (st.stop.load()) return;
    if (!emisor.send({static_cast<std::uint8_t>(cabeza[0]), std::move(carga)})) return;
  }
}

bool write_surface_frame(FrameOutput& salida, std::uint8_t kind, std::string_view payload) {
  char k = char(kind);
  std::string largo;
  put(largo, payload.size(), 4);
  // Stops at the first failed part. An empty payload, as in the end frame, needs no third write
  // and succeeds.
  return escribir_todo(salida, &k, 1) && escribir_todo(salida, largo.data(), largo.size()) &&
         escribir_todo(salida, payload.data(), payload.size());
}

}  // namespace superficie
