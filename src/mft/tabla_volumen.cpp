#include "mft/tabla_volumen.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "mft/decodificar.h"
#include "mft/disco_fisico.h"
#include "mft/ubicar.h"
#include "lib/ascii.h"
#include "win/entorno.h"

namespace mft {
namespace {

std::string citar(char c) {
  std::string s = "'";
  auto u = static_cast<unsigned char>(c);
  if (c == '\'' || c == '\\') {
    s += '\\';
    s += c;
  } else if (u < 0x20 || u >= 0x7F) {
    static const char d[] = "0123456789abcdef";
    s += "\\u{";
    if (u >= 16) s += d[u / 16];
    s += d[u % 16];
    s += "}";
  } else {
    s += c;
  }
  return s + "'";
}

// The pieces that cover the valid bytes of the $MFT, run by run.
Leido<std::vector<ReadPiece>> plan_de_lectura(const MftLayout& m, std::uint64_t pieza) {
  std::vector<ReadPiece> plan;
  std::uint64_t faltan = m.valid_length;
  for (const auto& run : m.runs) {
    if (faltan == 0) break;
    std::uint64_t bytes_run = 0;
    if (__builtin_mul_overflow(run.length, m.cluster_size, &bytes_run))
      return TableReadError::bad_format(TEXTO_DESBORDE);
    std::uint64_t inicio = 0;
    if (run.on_disk && __builtin_mul_overflow(std::uint64_t(run.first_cluster), m.cluster_size, &inicio)) {
      return TableReadError::bad_format(TEXTO_DESBORDE);
    }
    for (std::uint64_t lugar = 0; lugar < bytes_run && faltan > 0;) {
      std::uint64_t tomado = std::min(pieza, bytes_run - lugar);
      std::uint64_t parte = std::min(tomado, faltan);
      std::uint64_t largo = (parte + m.cluster_size - 1) / m.cluster_size * m.cluster_size;
      std::uint64_t desde = 0;
      if (run.on_disk && __builtin_add_overflow(inicio, lugar, &desde))
        return TableReadError::bad_format(TEXTO_DESBORDE);
      plan.push_back({run.on_disk, run.on_disk ? desde : 0, largo});
      lugar += tomado;
      faltan -= parte;
    }
  }
  return plan;
}

// A few threads that run the parts of one job together with the caller: a
// piece's records are decoded in ranges side by side, and the piece is
// merged once every range is done.
class Repartidor {
 public:
  explicit Repartidor(unsigned hilos) {
    for (unsigned i = 0; i < hilos; ++i) hilos_.emplace_back([this] { bucle(); });
  }
  ~Repartidor() {
    {
      std::lock_guard<std::mutex> l(m_);
      fin_ = true;
    }
    cambio_.notify_all();
    for (auto& h : hilos_) h.join();
  }
  std::size_t hilos() const { return hilos_.size(); }

  // Runs trabajo(i) for every i below n; returns once all have run.
  void repartir(std::size_t n, const std::function<void(std::size_t)>& trabajo) {
    {
      std::lock_guard<std::mutex> l(m_);
      trabajo_ = &trabajo;
      total_ = n;
      siguiente_ = 0;
      pendientes_ = n;
      ++ronda_;
    }
    cambio_.notify_all();
    tomar();
    std::unique_lock<std::mutex> l(m_);
    hecho_.wait(l, [&] { return pendientes_ == 0; });
    trabajo_ = nullptr;
    // A part that failed (out of memory) fails the job on the caller's thread.
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  void tomar() {
    for (;;) {
      std::size_t i;
      const std::function<void(std::size_t)>* t;
      {
        std::lock_guard<std::mutex> l(m_);
        if (!trabajo_ || siguiente_ >= total_) return;
        i = siguiente_++;
        t = trabajo_;
      }
      std::exception_ptr e;
      try {
        (*t)(i);
      } catch (...) {
        e = std::current_exception();
      }
      std::lock_guard<std::mutex> l(m_);
      if (e && !error_) error_ = e;
      if (--pendientes_ == 0) hecho_.notify_all();
    }
  }
  void bucle() {
    std::uint64_t vista = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> l(m_);
        cambio_.wait(l, [&] { return fin_ || ronda_ != vista; });
        if (fin_) return;
        vista = ronda_;
      }
      tomar();
    }
  }

  std::vector<std::thread> hilos_;
  std::mutex m_;
  std::condition_variable cambio_, hecho_;
  const std::function<void(std::size_t)>* trabajo_ = nullptr;
  std::size_t total_ = 0, siguiente_ = 0, pendientes_ = 0;
  std::uint64_t ronda_ = 0;
  bool fin_ = false;
  std::exception_ptr error_;
};

// Appends what one range decoded to the whole, in record order.
void juntar(RecordDecoder& todo, RecordDecoder& parte) {
  todo.output.append(parte.output);
  parte.output.clear();
  todo.fragments.insert(todo.fragments.end(), std::make_move_iterator(parte.fragments.begin()),
                        std::make_move_iterator(parte.fragments.end()));
  parte.fragments.clear();
  todo.pending.merge(parte.pending);  // record numbers differ between ranges
  parte.pending.clear();
}

}  // namespace

win::Resultado<std::string> file_system_name(char letter) {
  return win::volume_file_system_name(std::string(1, letter) + ":\\");
}

Leido<Registros> read_mft(VolumeReader& reader, const std::atomic<bool>& cancel, const ProgressCallback& progress) {
  if (cancel.load()) return TableReadError::cancelled();
  auto ubicado = locate_mft(reader);
  if (!ok(ubicado)) return std::get<1>(std::move(ubicado));
  MftLayout m = std::get<0>(std::move(ubicado));
  // No volume holds records past the impossible record number; a damaged
  // length claiming more must not plan (or reserve for) petabytes.
  m.valid_length = std::min<std::uint64_t>(m.valid_length, (MAX_RECORD_NUMBER + 1) * m.record_size);
  const std::uint64_t pieza = std::max<std::uint64_t>(1, PIECE_BYTES / m.cluster_size) * m.cluster_size;
  const std::uint64_t total = m.valid_length / m.record_size;
  auto plan_r = plan_de_lectura(m, pieza);
  if (!ok(plan_r)) return std::get<1>(std::move(plan_r));
  const auto plan = std::get<0>(std::move(plan_r));

  RecordDecoder dec;
  // Room for the whole table up front, but only as much as a real table of
  // this length could need before its records are seen; it grows from there.
  if (m.valid_length >= m.record_size) dec.output.reserve(std::min<std::uint64_t>({total, 67'108'864, 4'194'304}));
  const std::size_t rs = std::size_t(m.record_size);
  AlignedBuffer arrastre(rs);
  std::size_t en_arrastre = 0;

  // The reading thread keeps a processor of its own: it is the floor of the
  // whole read, and a decoding thread that shares its processor slows every
  // read after. This thread and the others decode on the processors left
  // (only those the process may run on), at most eight.
  const unsigned procesadores = win::process_processor_count();
  Repartidor repartidor(std::clamp(procesadores, 2u, 9u) - 2);
  std::vector<RecordDecoder> partes;

  PieceChannels canales;
  std::size_t buffers = std::max<std::size_t>(1, std::min<std::size_t>(2, plan.size()));
  for (std::size_t i = 0; i < buffers; ++i) canales.pool.emplace_back(std::size_t(pieza));
  std::thread lector([&] { mft_worker_loop(plan, cancel, reader, canales); });

  std::optional<TableReadError> parada;
  std::uint64_t consumido = 0;
  for (;;) {
    auto msg = canales.take_filled();
    if (!msg) {
      if (cancel.load()) parada = TableReadError::cancelled();
      break;
    }
    if (msg->error) {
      parada = TableReadError::from_io(std::move(*msg->error));
      break;
    }
    std::uint8_t* datos = msg->buffer.data();
    std::uint64_t quedan = m.valid_length > consumido ? m.valid_length - consumido : 0;
    std::size_t utiles = std::size_t(std::min<std::uint64_t>(msg->used, quedan));
    std::size_t pos = 0;
    if (en_arrastre > 0) {
      std::size_t mover = std::min(rs - en_arrastre, utiles);
      std::memcpy(arrastre.data() + en_arrastre, datos, mover);
      en_arrastre += mover;
      pos = mover;
      if (en_arrastre == rs) {
        parse_file_record(dec, (consumido + mover) / m.record_size - 1, arrastre.data(), rs);
        en_arrastre = 0;
      }
    }
    const std::size_t enteros = (utiles - std::min(pos, utiles)) / rs;
    if (enteros > 0) {
      const std::size_t tramos = std::min<std::size_t>(enteros, 2 * (repartidor.hilos() + 1));
      const std::size_t por_tramo = (enteros + tramos - 1) / tramos;
      if (partes.size() < tramos) partes.resize(tramos);
      const std::uint64_t primero = (consumido + pos) / m.record_size;
      repartidor.repartir(tramos, [&](std::size_t t) {
        for (std::size_t i = t * por_tramo; i < std::min(enteros, (t + 1) * por_tramo); ++i) {
          parse_file_record(partes[t], primero + i, datos + pos + i * rs, rs);
        }
      });
      for (std::size_t t = 0; t < tramos; ++t) juntar(dec, partes[t]);
      pos += enteros * rs;
    }
    if (pos < utiles) {
      std::memcpy(arrastre.data() + en_arrastre, datos + pos, utiles - pos);
      en_arrastre += utiles - pos;
    }
    consumido += msg->used;
    canales.give_back(std::move(msg->buffer));
    if (progress) progress(std::min(consumido / m.record_size, total), total);
    if (cancel.load()) {
      parada = TableReadError::cancelled();
      break;
    }
  }
  canales.close_all();
  lector.join();
  if (parada) return std::move(*parada);
  complete_pending_records(dec);
  return std::move(dec.output);
}

Leido<Registros> read_volume_table(char letter, const std::atomic<bool>& cancel, const ProgressCallback& progress) {
  const char l = lib::ascii_upper(letter);
  if (l < 'A' || l > 'Z') return TableReadError::bad_format("letra de unidad inválida: " + citar(letter));
  auto sistema = file_system_name(l);
  if (!sistema) return TableReadError::from_io(io_error_from_code(sistema.error()));
  if (!lib::ascii_equal_ignore_case(*sistema, "ntfs")) {
    return TableReadError::not_ntfs();
  }
  auto h = win::Dispositivo::CreateFileW(std::string("\\\\.\\") + l + ":", win::kGenericRead,
                                         win::kFileShareRead | win::kFileShareWrite, win::kFileFlagNoBuffering);
  if (!h) {
    if (h.error() == win::kErrorAccessDenied) return TableReadError::needs_admin();
    return TableReadError::from_io(io_error_from_code(h.error()));
  }
  VolumeReader volumen(std::move(*h), 0, UINT64_MAX);
  auto r = read_mft(volumen, cancel, progress);
  if (ok(r) || std::get<1>(r).kind != TableReadError::Kind::Io) return r;
  // The first I/O error is dropped: the answer is whichever road comes last.
  auto fisico = map_volume_to_physical_disk(*volumen.handle);
  if (!ok(fisico)) return enumerate_file_layout(volumen, cancel, progress);
  auto r2 = read_mft(*std::get<0>(fisico), cancel, progress);
  if (!ok(r2) && std::get<1>(r2).kind == TableReadError::Kind::Io) {
    return enumerate_file_layout(volumen, cancel, progress);
  }
  return r2;
}

}  // namespace mft
