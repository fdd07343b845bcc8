// Any bytes as a volume's change journal: the catch-up reads the batches a
// volume answers from its journal file and must refuse a damaged one with a
// format error, never read past the answer, never report progress backwards.
// The input is the saved position (8 bytes, its sign bit dropped), the most a
// batch answer may hold (4 bytes), then the journal file itself.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mft/diario.h"
#include "mft/lectura.h"
#include "roto.h"
#include "temporal.h"
#include "win/usn.h"
#include "win/volumen.h"

namespace {

constexpr std::uint64_t kSerie = 0x5155525641ull;
constexpr std::size_t kPrefijo = 12;

std::uint64_t le(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

const std::string& archivo() {
  static const std::string ruta = archivo_temporal("/tmp/fuzz-diario-XXXXXX");
  return ruta;
}

// A volume that answers the two journal queries and reads from its journal
// file, each answer cut to `tope` bytes; everything past what it answered is
// poisoned, so a read beyond the answer fails under ASan. Any other control
// code (the re-read of changed records) fails as a volume without it would.
class Volumen : public win::Dispositivo {
 public:
  Volumen(const win::DiarioUsn& d, std::size_t tope) : diario_(d), tope_(tope) {}
  win::CodigoError SetFilePointerEx(std::uint64_t) override { return win::kErrorInvalidFunction; }
  win::Resultado<std::size_t> ReadFile(void*, std::size_t) override {
    return win::Resultado<std::size_t>::fallo(win::kErrorInvalidFunction);
  }
  win::CodigoError DeviceIoControl(win::DWORD codigo, const void* e, std::size_t te, void* s, std::size_t ts,
                                   win::DWORD& n) override {
    n = 0;
    __asan_unpoison_memory_region(s, ts);
    std::string r;
    if (codigo == win::kFsctlGetNtfsVolumeData) {
      r.assign(96, '\0');
      std::memcpy(r.data(), &kSerie, 8);
    } else if (codigo == win::kFsctlQueryUsnJournal) {
      r = win::encode_usn_journal_data(diario_.data());
    } else if (codigo == win::kFsctlReadUsnJournal) {
      const auto x = diario_.read(e, te, s, std::min(ts, tope_), n);
      __asan_poison_memory_region(static_cast<char*>(s) + n, ts - n);
      return x;
    } else {
      return win::kErrorInvalidFunction;
    }
    if (r.size() > ts) return win::kErrorInsufficientBuffer;
    std::memcpy(s, r.data(), r.size());
    n = win::DWORD(r.size());
    return win::kErrorSuccess;
  }

 private:
  const win::DiarioUsn& diario_;
  std::size_t tope_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  if (largo < kPrefijo) return 0;
  std::FILE* f = std::fopen(archivo().c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(datos + kPrefijo, 1, largo - kPrefijo, f);
  std::fclose(f);
  auto d = win::DiarioUsn::load(archivo());
  if (!d) return 0;

  // A saved position is never negative: the saved copy refuses one.
  const mft::JournalState guardado{kSerie, d->data().journal_id, std::int64_t(le(datos, 8) & INT64_MAX)};
  // The answer holds at least the next USN; real volumes answer up to the
  // buffer, smaller limits split the journal into many batches.
  const std::size_t tope = 8 + le(datos + 8, 4) % (1u << 20);
  Volumen v(*d, tope);
  std::atomic<bool> no{false};
  std::uint64_t ultimo = 0;
  auto c = mft::catch_up_from_journal(v, guardado, no, [&](bool diario, std::uint64_t hecho, std::uint64_t total) {
    if (!diario || total != 1000 || hecho > total) roto("un avance fuera de escala");
    if (hecho < ultimo) roto("un avance para atrás");
    ultimo = hecho;
  });
  if (!mft::ok(c)) {
    if (std::get<1>(c).kind == mft::TableReadError::Kind::Cancelled) roto("cancelado sin que nadie cancele");
    return 0;
  }
  const auto& r = std::get<0>(c);
  if (r.journal.next_usn < guardado.next_usn) roto("la posición nueva queda antes de la guardada");
  if (r.journal.journal_id != guardado.journal_id || r.journal.volume_serial != kSerie) roto("otro diario");
  if (r.journal_changed > r.changed.size()) roto("más cambios que registros");
  for (std::size_t i = 1; i < r.journal_changed; ++i)
    if (r.changed[i] <= r.changed[i - 1]) roto("registros cambiados fuera de orden");
  return 0;
}
