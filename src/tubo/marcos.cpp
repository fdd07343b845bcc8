/*
 * Writes frames to an output and reads them back on the other side of the pipe. The writer puts
 * header and payload out under one lock and stays shut after the first failure, since a half-sent
 * frame leaves the stream out of step. The reader first settles which process has connected, then
 * takes one frame after another and files its content in the shared state, each part under its own
 * lock. Content that fails to decode costs one frame; a broken length, kind or progress size ends
 * the reading.
 */
#include "tubo/marcos.h"

#include <cctype>
#include <chrono>
#include <thread>
#include <unordered_set>

#include "win/entorno.h"
#include "win/tuberia_nombrada.h"
#include "plataforma/texto.h"

namespace tubo {
namespace {

// Lowest byte first, whatever the machine's own order: 0x1234 in four bytes is 34 12 00 00.
void put(std::string& s, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) s.push_back(char(v >> (8 * i)));
}
std::uint64_t le(const char* p, int n) {
  std::uint64_t v = 0;
  // Without the unsigned cast a byte of 0x80 or more could be sign-extended and overwrite the
  // higher bits.
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

bool escribir_todo(Salida& s, const char* p, std::size_t n) {
  while (n > 0) {
    auto r = s.write(p, n);
    // A write may take only part of the bytes, so the loop goes on from there; zero bytes counts
    // as failure, or it would never end.
    if (!r || *r == 0) return false;
    p += *r;
    n -= *r;
  }
  return true;
}

// Exactly n bytes; false at the end of data or on an error.
bool leer_exacto(Fuente& f, char* p, std::size_t n) {
  while (n > 0) {
    auto r = f.read(p, n);
    if (!r || *r == 0) return false;
    p += *r;
    n -= *r;
  }
  return true;
}

// The payload grows with what arrives, so a length in a header costs memory
// only once its bytes are really sent.
bool leer_carga(Fuente& f, std::string& carga, std::size_t largo) {
  constexpr std::size_t TROZO = 16u << 20;
  carga.clear();
  while (carga.size() < largo) {
    std::size_t antes = carga.size();
    // A payload of 40 MiB grows to 16, 32 and then 40 MiB.
    carga.resize(antes + std::min(TROZO, largo - antes), '\0');
    if (!leer_exacto(f, carga.data() + antes, carga.size() - antes)) return false;
  }
  return true;
}

// A records block of `largo` bytes, fed to `bloque` in pieces as they come.
bool leer_bloque(Fuente& f, mft::RecordsBlockReader& bloque, std::size_t largo, std::string& trozo) {
  constexpr std::size_t TROZO = 1u << 20;
  // One buffer serves all pieces: a block of 2.5 MiB is fed as 1, 1 and 0.5 MiB.
  trozo.resize(std::min(TROZO, largo));
  for (std::size_t hecho = 0; hecho < largo;) {
    const std::size_t n = std::min(TROZO, largo - hecho);
    if (!leer_exacto(f, trozo.data(), n)) return false;
    bloque.feed(std::string_view(trozo.data(), n));
    hecho += n;
  }
  return true;
}

bool es_letra(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The connected client must be the started copy (or run below it). Our own
// process connecting is the phase unblocking a reader whose copy never came.
bool cliente_aceptado(HelperPipeState& st, bool& terminar) {
  auto pid = st.pipe->client_process_id();
  if (!pid) return false;
  const win::DWORD propio = win::DWORD(win::GetCurrentProcessId());
  // The copy can connect before the phase has published its process id, so wait for that or for a
  // stop. Our own process needs no wait.
  while (!st.allowed_known.load() && !st.stop.load() && *pid != propio) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Read after allowed_known, so the phase must store the process id first; in the other order a 0
  // could be seen here and the real copy refused.
  const win::DWORD permitido = st.allowed_process.load();
  if (st.allowed_known.load() && permitido != 0 && win::process_descends_from(*pid, permitido)) return true;
  // For a stranger this stays false, and the caller disconnects it and listens again.
  if (*pid == propio || st.stop.load()) terminar = true;
  return false;
}

}  // namespace

namespace {

class FuenteTuberia : public Fuente {
 public:
  explicit FuenteTuberia(std::unique_ptr<win::TuberiaServidor> t) : t_(std::move(t)) {}
  win::CodigoError connect() override { return t_->ConnectNamedPipe(); }
  win::Resultado<std::size_t> read(void* d, std::size_t n) override { return t_->ReadFile(d, n); }
  win::Resultado<win::DWORD> client_process_id() override { return t_->GetNamedPipeClientProcessId(); }
  void disconnect() override { t_->DisconnectNamedPipe(); }

 private:
  std::unique_ptr<win::TuberiaServidor> t_;
};

}  // namespace

std::unique_ptr<Fuente> pipe_source(std::unique_ptr<win::TuberiaServidor> servidor) {
  return std::make_unique<FuenteTuberia>(std::move(servidor));
}

bool FrameWriter::write_frame(std::uint8_t kind, char letter, std::string_view payload) {
  std::lock_guard<std::mutex> g(lock);
  // Tested under the lock, so a thread that waited while another's write failed sends nothing
  // after the broken frame.
  if (failed.load()) return false;
  std::string cabeza;
  cabeza.push_back(char(kind));
  cabeza.push_back(letter);
  // The length field has 32 bits; callers must keep the payload within them.
  put(cabeza, std::uint32_t(payload.size()), 4);
  if (!salida || !escribir_todo(*salida, cabeza.data(), cabeza.size()) ||
      !escribir_todo(*salida, payload.data(), payload.size())) {
    failed.store(true);
    return false;
  }
  return true;
}

bool FrameWriter::write_table_frame(char letter, const mft::RecordList& records, std::uint64_t block_bytes) {
  constexpr std::size_t TROZO = 1u << 20;
  std::lock_guard<std::mutex> g(lock);
  if (failed.load()) return false;
  std::string trozo;
  // The spare 64 KiB leaves room for the record that crosses the 1 MiB mark.
  trozo.reserve(TROZO + 64 * 1024);
  trozo.push_back(char(KIND_TABLE));
  trozo.push_back(letter);
  put(trozo, std::uint32_t(block_bytes), 4);
  // The record count belongs to the block, so block_bytes includes these 8 bytes but not the
  // header: a block of 100 bytes must end with 106 written.
  put(trozo, records.size(), 8);
  std::uint64_t escritos = 0;
  auto vaciar = [&] {
    escritos += trozo.size();
    bool bien = salida && escribir_todo(*salida, trozo.data(), trozo.size());
    trozo.clear();
    return bien;
  };
  for (std::size_t i = 0; i < records.size(); ++i) {
    mft::append_record_bytes(trozo, records, i);
    if (trozo.size() >= TROZO && !vaciar()) {
      failed.store(true);
      return false;
    }
  }
  // The header's length must be what was sent, or the stream is unusable.
  if (!vaciar() || escritos != HEADER_BYTES + block_bytes) {
    failed.store(true);
    return false;
  }
  return true;
}

void send_progress_frame(ProgressSink& sink, bool journal, std::uint64_t done, std::uint64_t total) {
  // Held until the frame is written, so a volume's reports leave in order. The writer's lock is
  // taken inside this one, never the other way round.
  std::lock_guard<std::mutex> g(sink.time_lock);
  const auto ahora = win::monotono();
  if (done < total) {
    auto ms = ahora >= sink.last_sent
                  ? std::chrono::duration_cast<std::chrono::milliseconds>(ahora - sink.last_sent).count()
                  : 0;
    // Whole milliseconds are compared: 149.9 counts as 149 and is dropped, 150 is sent. A final
    // report skips this test.
    if (ms <= 149) return;
  }
  sink.last_sent = ahora;
  std::string carga;
  put(carga, done, 8);
  put(carga, total, 8);
  sink.writer.write_frame(journal ? KIND_JOURNAL_PROGRESS : KIND_TABLE_PROGRESS, sink.letter, carga);
}

// Three 8-byte fields, 24 bytes in all, which is the exact size read_helper_pipe demands.
std::string journal_payload(const mft::JournalState& j) {
  std::string s;
  put(s, j.volume_serial, 8);
  put(s, j.journal_id, 8);
  put(s, std::uint64_t(j.next_usn), 8);
  return s;
}

// The records start at 16 + 8 * n, so with two numbers they begin at byte 32.
std::string changed_payload(std::uint64_t journal_changed, const std::vector<std::uint64_t>& numbers,
                            const mft::RecordList& records) {
  std::string s;
  put(s, journal_changed, 8);
  put(s, numbers.size(), 8);
  for (auto n : numbers) put(s, n, 8);
  s += mft::write_records_frame(records);
  return s;
}

std::optional<mft::ChangedRecords> decode_changed_payload(std::string_view p) {
  if (p.size() < 16) return std::nullopt;
  const std::uint64_t cambiados = le(p.data(), 8), n = le(p.data() + 8, 8);
  // Bounding n first keeps 8 * n from overflowing and limits what is reserved below.
  if (n > MAX_CHANGED_NUMBERS || cambiados > n) return std::nullopt;
  if (p.size() < 16 + 8 * n) return std::nullopt;
  mft::ChangedRecords c;
  c.journal_changed = cambiados;
  c.record_numbers.reserve(n);
  std::unordered_set<std::uint64_t> vistos;
  for (std::uint64_t i = 0; i < n; ++i) {
    std::uint64_t v = le(p.data() + 16 + 8 * i, 8);
    // One repeated or too large number rejects the whole payload.
    if (!vistos.insert(v).second || v > mft::MAX_RECORD_NUMBER) return std::nullopt;
    c.record_numbers.push_back(v);
  }
  auto registros = mft::decode_records_frame(p.substr(16 + 8 * n));
  if (!registros || registros->size() > n * 1024) return std::nullopt;
  // Each record must belong to an announced number; a number without a record is accepted.
  for (const auto& r : *registros)
    if (!vistos.count(r.record_number)) return std::nullopt;
  c.records = std::move(*registros);
  return c;
}

void read_helper_pipe(HelperPipeState& st) {
  // Releases the pipe on every way out of the function.
  struct Cierre {
    HelperPipeState& st;
    ~Cierre() { st.pipe.reset(); }
  } cierre{st};
  if (!st.pipe) return;
  for (;;) {
    auto e = st.pipe->connect();
    // kErrorPipeConnected means the client arrived before the call, which is as good as success.
    if (e != win::kErrorSuccess && e != win::kErrorPipeConnected) return;
    bool terminar = false;
    if (cliente_aceptado(st, terminar)) break;
    if (terminar) return;
    st.pipe->disconnect();  // someone else's process: wait for the real copy
  }
  st.connected.store(true);

  std::string carga;
  for (;;) {
    char cabeza[HEADER_BYTES];
    // The end of the stream normally shows here, between two frames.
    if (!leer_exacto(*st.pipe, cabeza, sizeof cabeza)) return;
    const auto kind = static_cast<std::uint8_t>(cabeza[0]);
    const auto letra = static_cast<std::uint8_t>(cabeza[1]);
    const std::uint64_t largo = le(cabeza + 2, 4);
    if (largo > MAX_PAYLOAD) return;
    if (kind == KIND_TABLE) {
      // Decoded as it arrives: the elevated copy writes it the same way.
      mft::RecordsBlockReader bloque(largo);
      if (!leer_bloque(*st.pipe, bloque, std::size_t(largo), carga)) return;
      if (st.stop.load()) return;
      auto registros = bloque.finish();
      // The block's bytes are already consumed, so the next header can still be read.
      if (!registros) continue;
      std::lock_guard<std::mutex> g(st.records_lock);
      st.records.emplace_back(letra, std::move(*registros));
      continue;
    }
    if (!leer_carga(*st.pipe, carga, std::size_t(largo))) return;
    if (st.stop.load()) return;
    if (kind < 1 || kind > 5) return;
    if (kind == KIND_TABLE_PROGRESS || kind == KIND_JOURNAL_PROGRESS) {
      if (carga.size() != 16) return;
      if (kind == KIND_TABLE_PROGRESS) st.table_seen.store(true);
      std::lock_guard<std::mutex> g(st.progress_lock);
      // Only the latest report per letter is kept, for table and journal alike.
      st.progress[letra] = {le(carga.data(), 8), le(carga.data() + 8, 8)};
      continue;
    }
    if (!es_letra(letra)) continue;
    const char unidad = plataforma::ascii_upper(char(letra));
    if (kind == KIND_JOURNAL) {
      std::optional<mft::JournalState> j;
      // A wrong size or a negative USN stores an empty position, replacing an earlier one.
      if (carga.size() == 24 && std::int64_t(le(carga.data() + 16, 8)) >= 0) {
        j = mft::JournalState{le(carga.data(), 8), le(carga.data() + 8, 8), std::int64_t(le(carga.data() + 16, 8))};
      }
      std::lock_guard<std::mutex> g(st.entries_lock);
      st.entries[unidad].journal = j;
    } else {
      // Decoded before taking the lock, so the phase is not held up meanwhile. A failed decode
      // leaves the drive's entry with no changes.
      auto c = decode_changed_payload(carga);
      std::lock_guard<std::mutex> g(st.entries_lock);
      st.entries[unidad].changed = std::move(c);
    }
  }
}

}  // namespace tubo
