/*
 * Reads raw byte ranges of a volume and feeds them from a worker thread to a consumer. The worker
 * takes a buffer from a pool, fills it with the next piece and leaves it in a one-message slot;
 * the consumer takes it and gives the buffer back. One mutex and one condition variable guard
 * pool, slot and closed flags, and either side can close them to release the other. Piece order is
 * kept because a single loop produces them.
 */
#include "mft/lectura.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace mft {

IoError io_error_from_code(win::DWORD code) { return {code, win::format_os_error(code)}; }

std::string TableReadError::message() const {
  switch (kind) {
    case Kind::NeedsAdmin:
      return "hace falta ejecutar como administrador para leer la MFT";
    case Kind::NotNtfs:
      return "el volumen no es NTFS";
    case Kind::Io:
      return "error de lectura: " + io.text;
    case Kind::Format:
      return "MFT con formato inesperado: " + format;
    case Kind::Cancelled:
      return "lectura cancelada";
  }
  return {};
}

// The allocation is rounded up to whole 4096-byte blocks, at least one: 5000 gives 8192 and 0
// gives 4096. tam_ keeps the size asked for.
AlignedBuffer::AlignedBuffer(std::size_t n) : tam_(n) {
  std::size_t redondeado = (n + 4095) / 4096 * 4096;
  if (redondeado == 0) redondeado = 4096;
  // Aligned new rather than aligned_alloc: the Windows C++ runtime has no aligned_alloc.
  datos_ = static_cast<std::uint8_t*>(::operator new (redondeado, std::align_val_t{4096}));
  std::memset(datos_, 0, redondeado);
}

AlignedBuffer& AlignedBuffer::operator=(AlignedBuffer&& o) noexcept {
  if (this != &o) {
    // Memory from aligned new must be released with the same alignment.
    if (datos_) ::operator delete (datos_, std::align_val_t{4096});
    datos_ = o.datos_;
    tam_ = o.tam_;
    o.datos_ = nullptr;
    o.tam_ = 0;
  }
  return *this;
}

AlignedBuffer::~AlignedBuffer() {
  if (datos_) ::operator delete (datos_, std::align_val_t{4096});
}

namespace {

IoError fuera_de_rango(const char* texto) { return {win::kErrorInvalidParameter, texto}; }

// Codes a driver may return when a transfer is too large. They can also have other causes, so the
// caller shrinks the request only down to 4096 bytes and then reports the error.
bool codigo_de_tope(win::DWORD c) {
  return c == win::kErrorNotSupported || c == win::kErrorInvalidParameter || c == win::kErrorNoSystemResources ||
         c == win::kErrorInvalidUserBuffer;
}

}  // namespace

std::optional<IoError> read_volume_at(VolumeReader& reader, std::uint64_t offset, void* destino, std::size_t length) {
  std::uint64_t fin = 0;
  // The overflow test comes first: an offset near 2^64 plus the length would wrap to a small
  // number and pass the limit.
  if (__builtin_add_overflow(offset, std::uint64_t(length), &fin) || fin > reader.limit) {
    return fuera_de_rango("lectura fuera del volumen");
  }
  // Seek and reads share the handle's file position, so the lock covers the whole transfer,
  // retries included.
  std::lock_guard<std::mutex> l(reader.lock);
  auto posicionar = [&](std::uint64_t hecho) -> std::optional<IoError> {
    std::uint64_t pos = 0;
    if (__builtin_add_overflow(reader.base, offset, &pos) || __builtin_add_overflow(pos, hecho, &pos) ||
        std::int64_t(pos) < 0) {
      return fuera_de_rango("posición enorme");
    }
    if (auto e = reader.handle->SetFilePointerEx(pos); e != win::kErrorSuccess) return io_error_from_code(e);
    return std::nullopt;
  };
  if (auto e = posicionar(0)) return e;
  auto* p = static_cast<std::uint8_t*>(destino);
  std::size_t hecho = 0, tope = TRANSFER_CAP_START;
  while (hecho < length) {
    std::size_t pedido = std::min(length - hecho, tope);
    auto r = reader.handle->ReadFile(p + hecho, pedido);
    if (r) {
      // Zero bytes before the range is complete is an error, while a shorter read than asked just
      // continues from where it ended.
      if (*r == 0) return IoError{win::kErrorHandleEof, "fin inesperado del dispositivo"};
      hecho += *r;
      continue;
    }
    if (codigo_de_tope(r.error()) && tope > 4096) {
      // The cap drops to 1 MiB, then 64 KiB, then 4 KiB, and lasts for this call only. Seeking
      // again makes the retry independent of where the failed read left the position.
      tope = tope > 1048576 ? 1048576 : tope > 65536 ? 65536 : 4096;
      if (auto e = posicionar(hecho)) return e;
      continue;
    }
    return IoError{r.error(), win::format_os_error(r.error()) + " [posición " + std::to_string(offset + hecho) +
                                  ", pedido " + std::to_string(pedido) + " bytes, tope " + std::to_string(tope) + "]"};
  }
  return std::nullopt;
}

// A destination that is not 4096-aligned goes through an aligned bounce buffer, and is then
// written only if the whole read succeeds.
std::optional<IoError> read_volume_exact(VolumeReader& reader, std::uint64_t offset, void* destino,
                                         std::size_t length) {
  if (reinterpret_cast<std::uintptr_t>(destino) % 4096 == 0) {
    return read_volume_at(reader, offset, destino, length);
  }
  AlignedBuffer rebote(length);
  if (auto e = read_volume_at(reader, offset, rebote.data(), length)) return e;
  std::memcpy(destino, rebote.data(), length);
  return std::nullopt;
}

void PieceChannels::give_back(AlignedBuffer b) {
  std::lock_guard<std::mutex> l(m);
  if (pool_closed) return;  // released here
  pool.push_back(std::move(b));
  // Producer and consumer wait on the same condition variable for different things, so waking just
  // one could wake the wrong one.
  cambio.notify_all();
}

// Blocks until there is a message or the slot is closed. A message left before closing is still
// delivered, and nothing is returned only after that.
std::optional<PieceChannels::Filled> PieceChannels::take_filled() {
  std::unique_lock<std::mutex> l(m);
  cambio.wait(l, [&] { return filled.has_value() || filled_closed; });
  if (!filled) return std::nullopt;
  auto r = std::move(filled);
  filled.reset();
  cambio.notify_all();
  return r;
}

// Lets the consumer stop early: a worker waiting for a buffer or for the slot wakes, sees the flag
// and ends.
void PieceChannels::close_all() {
  std::lock_guard<std::mutex> l(m);
  pool_closed = true;
  filled_closed = true;
  pool.clear();
  cambio.notify_all();
}

// Runs until the pieces end, a read fails, cancel is set or the other side closes. Pool buffers
// must be at least as long as the longest piece. Cancelling sends no message, so the consumer sees
// an ordinary end and must check the flag itself.
void mft_worker_loop(const std::vector<ReadPiece>& pieces, const std::atomic<bool>& cancel, VolumeReader& reader,
                     PieceChannels& c) {
  auto cerrar = [&] {
    // Closing our ends: the pool takes no more buffers, and the caller sees
    // the filled queue closed once it has taken the message still in it.
    std::lock_guard<std::mutex> l(c.m);
    c.pool_closed = true;
    c.pool.clear();
    c.filled_closed = true;
    c.cambio.notify_all();
  };
  for (const auto& pieza : pieces) {
    if (cancel.load()) break;
    AlignedBuffer buf;
    {
      std::unique_lock<std::mutex> l(c.m);
      c.cambio.wait(l, [&] { return !c.pool.empty() || c.pool_closed; });
      if (c.pool_closed) break;
      buf = std::move(c.pool.front());
      c.pool.pop_front();
    }
    PieceChannels::Filled mensaje;
    if (pieza.on_disk) {
      if (auto e = read_volume_exact(reader, pieza.offset, buf.data(), std::size_t(pieza.length))) {
        mensaje.error = std::move(e);
      }
    } else {
      // A piece with no place on disk reads as zeros. Buffers are reused, so the old contents must
      // be cleared.
      std::memset(buf.data(), 0, std::size_t(pieza.length));
    }
    bool fallo = mensaje.error.has_value();
    if (!fallo) {
      mensaje.buffer = std::move(buf);
      mensaje.used = std::size_t(pieza.length);
    }
    {
      // Waits for the slot to empty, so at most one finished piece is queued and the worker cannot
      // run far ahead.
      std::unique_lock<std::mutex> l(c.m);
      c.cambio.wait(l, [&] { return !c.filled.has_value() || c.filled_closed; });
      if (c.filled_closed) break;
      c.filled = std::move(mensaje);
      c.cambio.notify_all();
    }
    // An error is the last message sent: it travels through the slot like a piece, after the good
    // ones.
    if (fallo) break;
  }
  cerrar();
}

}  // namespace mft
