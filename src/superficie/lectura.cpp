/*
 * Reads a physical drive block by block, times every read, grades the block and hands the outcome
 * as frames to a sink; a false answer from the sink stops the work. The same loop serves the
 * in-process thread, whose sink pushes into a channel, and the elevated copy, whose sink writes to
 * the pipe. After the argument and size checks a geometry frame goes out, then block frames in
 * ascending order, then an end frame if nothing stopped the loop. A failed check sends an error
 * frame instead and ends the test.
 */
#include "superficie/lectura.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "lib/traza.h"
#include "tubo/lector.h"
#include "win/archivos.h"
#include "win/discos_fisicos.h"
#include "win/prioridad.h"
#include "win/reloj.h"
#include "superficie/costuras.h"
#include "win/volumen.h"

namespace superficie {
namespace {

void dormir(std::chrono::milliseconds ms) { costuras::reread_sleep(ms); }

// Starts at the highest byte, so the bytes 00 02 00 00 give 512. The cast to unsigned char keeps
// bytes from 0x80 up from being sign-extended into the result.
std::uint64_t le(const char* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// A negative difference becomes 0, since the unsigned cast would turn it into an enormous time.
std::uint64_t micros_desde(win::Monotono::time_point t0) {
  auto d = win::monotono() - t0;
  if (d.count() < 0) return 0;
  return std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
}

// Positioned reads until all `n` bytes are in; 0 bytes counts as a failure.
bool leer(win::Dispositivo& h, char* d, std::uint64_t o, std::uint64_t n) {
  std::uint64_t hecho = 0;
  while (hecho < n) {
    // Repositioning on every pass makes a short read continue at the right byte and leaves nothing
    // to depend on where an earlier failed read left the pointer.
    if (h.SetFilePointerEx(o + hecho) != win::kErrorSuccess) return false;
    auto r = h.ReadFile(d + hecho, std::size_t(n - hecho));
    if (!r || *r == 0) return false;
    hecho += *r;
  }
  return true;
}

// With a reference of 8,000 us, 80,000 us is still normal and 80,001 us is not. A reference of 0
// means there is no median yet, so the fixed one-second limit decides alone.
bool normal(std::uint64_t t, std::uint64_t referencia) {
  return t <= kSlowLimitUs && (referencia == 0 || t <= kRelativeFactor * referencia);
}

// Owns the client end of the pipe, so the pipe closes when this object goes out of scope at the
// end of run_surface_mode.
class SalidaTuberia : public FrameOutput {
 public:
  explicit SalidaTuberia(std::unique_ptr<win::TuberiaCliente> t) : t_(std::move(t)) {}
  win::Resultado<std::size_t> write(const void* d, std::size_t n) override { return t_->WriteFile(d, n); }

 private:
  std::unique_ptr<win::TuberiaCliente> t_;
};

}  // namespace

void surface_test(std::string_view numero, std::uint64_t primero, std::uint64_t tamano, const SurfaceFrameSink& sink) {
  // Four digits at most keep the number below 10,000, so the sum below cannot overflow, and the
  // device path is built from a plain number.
  if (numero.empty() || numero.size() > 4 ||
      !std::all_of(numero.begin(), numero.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    sink(kKindError, "numero");
    return;
  }
  std::uint32_t n = 0;
  for (char c : numero) n = n * 10 + std::uint32_t(c - '0');
  // Unbuffered, so that a slow block's second read measures the disk, not the cache.
  auto abierto = win::Dispositivo::CreateFileW("\\\\.\\PhysicalDrive" + std::to_string(n), win::kGenericRead,
                                               win::kFileShareRead | win::kFileShareWrite, win::kFileFlagNoBuffering);
  if (!abierto) {
    sink(kKindError, "abrir-" + std::to_string(abierto.error()));
    return;
  }
  win::Dispositivo& h = **abierto;

  char geo[256] = {};
  win::DWORD devueltos = 0;
  // The answer must cover the two fields used here: bytes per sector at offset 20 and the disk
  // size at offset 24, which ends at byte 32.
  if (h.DeviceIoControl(win::kIoctlDiskGetDriveGeometryEx, nullptr, 0, geo, sizeof geo, devueltos) !=
          win::kErrorSuccess ||
      devueltos < 32 || le(geo + 24, 8) == 0) {
    sink(kKindError, "largo");
    return;
  }
  const std::uint64_t real = le(geo + 24, 8);
  const std::uint64_t total = real / kBlockBytes + (real % kBlockBytes ? 1 : 0);
  // A disk number can pass to another disk, so the real size must equal the expected one exactly.
  // A start block equal to the total is accepted: the loop then does nothing and the end frame
  // follows.
  if (real != tamano || primero > total) {
    sink(kKindError, "otro");
    return;
  }
  const std::uint64_t sector = std::max<std::uint64_t>(le(geo + 20, 4), 512);
  if (!sink(kKindGeometry, encode_geometry({tamano, sector}))) return;

  const std::uint64_t unidad = std::min<std::uint64_t>(sector, 65'536);
  // 4 MiB + 4 KiB, used from its first 4,096-aligned byte (a 64 KiB sector
  // needs that alignment too, hence the extra room when it is larger).
  const std::size_t holgura = std::size_t(std::max<std::uint64_t>(4096, unidad));
  std::vector<char> memoria(std::size_t(kBlockBytes) + holgura, '\0');
  char* buf = memoria.data();
  // Unbuffered reads need an aligned address. An address 16 bytes past a 4,096 boundary moves on
  // by 4,080; the shift is below the spare room, so a full block still fits.
  if (auto r = reinterpret_cast<std::uintptr_t>(buf) % holgura) buf += holgura - r;
  std::vector<std::uint64_t> buenos;

  for (std::uint64_t b = primero; b < total; ++b) {
    const std::uint64_t o = b * kBlockBytes;
    // The last block may be shorter: a 10 MiB disk has three blocks and the third holds 2 MiB. The
    // length is then rounded down to whole sectors, as unbuffered reads require.
    std::uint64_t largo = std::min(tamano - o, kBlockBytes);
    largo -= largo % unidad;
    if (largo == 0) break;
    std::uint64_t referencia = 0;
    // The median comes from a sorted copy because `buenos` must stay in arrival order for the
    // oldest time to be dropped first. With 16 times the entry at index 8 is taken, the upper of
    // the two middle ones.
    if (buenos.size() >= kMedianFrom) {
      auto orden = buenos;
      std::sort(orden.begin(), orden.end());
      referencia = orden[orden.size() / 2];
    }
    BlockResult res{b, 0, kStatusNormal, 0};
    const auto t0 = win::monotono();
    bool ok = leer(h, buf, o, largo);
    bool escanear = !ok;
    if (ok) {
      std::uint64_t t = micros_desde(t0);
      if (!normal(t, referencia)) {
        // One late answer may be a passing delay, so the block is read again and the better time
        // counts: 1,200,000 us followed by 9,000 us is recorded as normal with 9,000 us. If the
        // second read fails, the block goes to the scan below.
        dormir(kRereadPause);
        const auto t1 = win::monotono();
        if (leer(h, buf, o, largo)) {
          t = std::min(t, micros_desde(t1));
          if (!normal(t, referencia)) res.estado = kStatusSlow;
        } else {
          escanear = true;
        }
      }
      res.us = t;
    }
    if (escanear) {
      // The block is retried in 512 KiB pieces, eight for a full block. A piece that fails counts
      // whole, so a single bad sector adds 524,288 unreadable bytes.
      std::uint64_t malos = 0;
      for (std::uint64_t d = 0; d < largo; d += kScanChunk) {
        const std::uint64_t trozo = std::min(kScanChunk, largo - d);
        if (!leer(h, buf, o + d, trozo)) malos += trozo;
      }
      res.us = micros_desde(t0);
      // When every piece reads this time the block is still slow, not normal, because a read of it
      // has already failed. The time runs from the first attempt and includes any pause and the
      // scan.
      res.estado = malos > 0 ? kStatusUnreadable : kStatusSlow;
      res.ilegibles = malos;
    }
    // Slow and unreadable blocks stay out of the history, so a bad stretch does not raise the
    // reference it is judged by.
    if (res.estado == kStatusNormal) {
      if (buenos.size() >= kGoodHistory) buenos.erase(buenos.begin());
      buenos.push_back(res.us);
    }
    if (!sink(kKindBlock, encode_block_result(res))) return;
  }
  sink(kKindEnd, {});
}

void surface_test_thread(std::string numero, std::uint64_t primero, std::uint64_t tamano,
                         std::shared_ptr<std::atomic<bool>> parar, FrameChannel::Sender emisor_dado,
                         std::atomic<bool>& corriendo) {
  // Locals are destroyed in reverse order: `fin` clears the running flag first, then this sender
  // goes. A receiver that sees the channel closed therefore finds the flag already cleared.
  FrameChannel::Sender emisor(std::move(emisor_dado));
  struct Fin {
    std::atomic<bool>& corriendo;
    ~Fin() { corriendo.store(false, std::memory_order_release); }
  } fin{corriendo};
  surface_test(numero, primero, tamano, [&](std::uint8_t kind, std::string_view carga) {
    // The stop flag is looked at once per frame, so a block being read is finished before the test
    // ends.
    if (parar->load()) return false;
    return emisor.send({kind, std::string(carga)});
  });
}

std::optional<std::uint64_t> parse_decimal_argument(std::string_view t) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = std::uint64_t(c - '0');
    // Tests for overflow before multiplying: after 1844674407370955161 a 5 still fits, giving the
    // 64-bit maximum, while a 6 is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

void stream_surface_test(std::string_view numero, std::uint64_t primero, std::uint64_t tamano, FrameOutput* salida) {
  if (!salida) return;
  surface_test(numero, primero, tamano,
               [&](std::uint8_t kind, std::string_view carga) { return write_surface_frame(*salida, kind, carga); });
}

int run_surface_mode(const std::vector<std::string>& a) {
  // Every early end is quiet (the other side sees its pipe end without
  // data); the trace tells which one it was.
  if (a.size() < 6) {
    lib::trace("superficie", "copia elevada: faltan argumentos");
    return 0;
  }
  auto primero = parse_decimal_argument(a[4]);
  auto tamano = parse_decimal_argument(a[5]);
  if (!primero || !tamano) {
    lib::trace("superficie", "copia elevada: bloque inicial o tamaño no válidos");
    return 0;
  }
  // Lowers the whole process, which here does nothing but this reading; the thread variant shares
  // its process and leaves the priority alone.
  win::SetPriorityClass(win::kBelowNormalPriorityClass);
  auto t = tubo::open_helper_pipe(a[3]);
  if (!t) {
    lib::trace("superficie", "copia elevada: no se pudo abrir la tubería (código " + std::to_string(t.error()) + ")");
    return 0;
  }
  SalidaTuberia salida(std::move(*t));
  stream_surface_test(a[2], *primero, *tamano, &salida);
  return 0;
}

}  // namespace superficie
