#include "hallazgos/contenido.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

#include "escaneo/texto.h"
#include "lib/blake3.h"
#include "lib/xxh64.h"
#include "win/archivos.h"

namespace hallazgos {

std::string extended_path(std::string_view ruta) {
  if (ruta.size() < 248 || ruta.rfind("\\\\?\\", 0) == 0) return std::string(ruta);
  std::string p(ruta);
  for (char& c : p)
    if (c == '/') c = '\\';
  if (p.rfind("\\\\", 0) == 0) return "\\\\?\\UNC\\" + p.substr(2);
  return "\\\\?\\" + p;
}

namespace {

constexpr std::uint64_t kAvisoCada = 16'777'216;

// NO_RECALL: never a read of data in the cloud. A link put where the walk saw
// a file is followed: it then has the identity of what it names, and two
// names of one file are never a pair.
std::optional<win::Archivo> open_for_reading(std::string_view ruta, win::DWORD extra) {
  auto a = win::Archivo::CreateFileW(extended_path(ruta), win::kGenericRead, win::kOpenExisting,
                                     win::kFileFlagOpenNoRecall | extra);
  if (!a) return std::nullopt;
  return std::move(*a);
}

// Fills `tam` bytes at `desde`, repeating short and interrupted reads.
bool read_exactly(win::Archivo& a, std::uint64_t desde, std::uint8_t* datos, std::size_t tam) {
  std::size_t hechos = 0;
  while (hechos < tam) {
    auto n = a.read_at(desde + hechos, datos + hechos, tam - hechos);
    if (!n || *n == 0) return false;
    hechos += *n;
  }
  return true;
}

// One buffer per reading thread and size, kept while the thread lives: a
// fresh one for every file cost a page fault per 4 KiB it filled.
std::uint8_t* thread_buffer(std::size_t tam) {
  thread_local std::unique_ptr<std::uint8_t[]> muestras, completo;
  auto& b = tam == kFullReadBuffer ? completo : muestras;
  if (!b) b = std::make_unique_for_overwrite<std::uint8_t[]>(tam == kFullReadBuffer ? tam : kWholeFileLimit);
  return b.get();
}

}  // namespace

void HashProgress::add(std::uint64_t n) {
  const std::uint64_t antes = leidos.fetch_add(n, std::memory_order_relaxed);
  const std::uint64_t ahora = antes + n;
  if (ahora / kAvisoCada > antes / kAvisoCada && aviso) aviso(ahora);
}

void RunHashCache::put(const std::string& ruta, const ContentHashRecord& r, bool con_muestra) {
  if (!guardar_) return;
  std::lock_guard<std::mutex> g(m_);
  mapa_.insert_or_assign(ruta, Registro{r, con_muestra});
}

RunHashCache::Pendiente RunHashCache::lookup(const std::string& ruta) const {
  std::lock_guard<std::mutex> g(m_);
  const auto it = mapa_.find(ruta);
  if (it == mapa_.end()) return {};
  return {it->second.r.completo, !it->second.con_muestra};
}

void RunHashCache::set_full_hash(const std::string& ruta, const Digest& d, const std::optional<Digest>& muestra) {
  std::lock_guard<std::mutex> g(m_);
  const auto it = mapa_.find(ruta);
  if (it == mapa_.end()) return;
  it->second.r.completo = d;
  if (muestra && !it->second.con_muestra) {
    it->second.r.muestra = *muestra;
    it->second.con_muestra = true;
  }
}

HashCache RunHashCache::take() {
  std::lock_guard<std::mutex> g(m_);
  HashCache r;
  for (auto& [ruta, reg] : mapa_)
    if (reg.con_muestra) r.emplace(ruta, std::move(reg.r));
  mapa_.clear();
  return r;
}

std::optional<std::uint64_t> plain_file_size(std::string_view ruta) {
  auto i = win::GetFileInformation(extended_path(ruta), false);
  if (!i) return std::nullopt;
  if (i->atributos & (win::kFileAttributeDirectory | win::kCloudAttributes)) return std::nullopt;
  return i->tam;
}

std::optional<std::uint64_t> head_hash_file(const escaneo::LargeFileEntry& c, const StopFlags& parar,
                                            HashProgress& progreso) {
  if (parar.set() || c.bytes < kHeadBlock) return std::nullopt;
  auto a = open_for_reading(c.ruta, 0);
  if (!a) return std::nullopt;
  std::uint8_t cabeza[kHeadBlock];
  if (!read_exactly(*a, 0, cabeza, kHeadBlock)) return std::nullopt;
  progreso.add(kHeadBlock);
  return lib::xxh64(cabeza, kHeadBlock);
}

std::optional<SampleHashResult> sample_hash_file(const std::vector<escaneo::LargeFileEntry>& candidatos,
                                                 std::uint64_t indice, const StopFlags& parar,
                                                 const HashCacheFile& anterior, RunHashCache& corrida,
                                                 HashProgress& progreso) {
  if (parar.set() || indice >= candidatos.size()) return std::nullopt;
  const auto& c = candidatos[indice];
  auto a = open_for_reading(c.ruta, 0);
  if (!a) return std::nullopt;
  const auto info = a->information_without_stored_bits();
  if (!info || (info->atributos & win::kFileAttributeDirectory) || info->tam != c.bytes) return std::nullopt;
  const std::optional<FileIdentity> identidad = FileIdentity{info->serie_volumen, info->id_archivo};
  const std::uint32_t enlaces = info->enlaces;

  // A full hash is only trusted for the same file: same path, size, time,
  // samples, and the same identity when one was stored (a file replaced by
  // another of equal size, time and samples is read again).
  const std::string clave = escaneo::minusculas(c.ruta);
  const auto guardado = corrida.keeps_records() ? anterior.find(clave) : std::nullopt;
  const bool puede_heredar = guardado && guardado->completo && guardado->tam == c.bytes &&
                             guardado->modificado == c.modificado &&
                             (!guardado->identidad || *guardado->identidad == *identidad);

  const std::uint64_t leer = std::min(c.bytes, kWholeFileLimit);
  std::uint8_t* const datos = thread_buffer(leer);
  SampleHashResult r{{}, indice, identidad, enlaces};
  std::optional<Digest> muestra;
  if (c.bytes > kWholeFileLimit) {
    std::uint8_t* p = datos;
    for (const std::uint64_t desde : {std::uint64_t{0}, c.bytes / 2 - 32'768, c.bytes - kSampleBlock}) {
      if (!read_exactly(*a, desde, p, kSampleBlock)) return std::nullopt;
      p += kSampleBlock;
    }
    const std::uint64_t rapida = lib::xxh64(datos, leer);
    std::memcpy(r.clave.data(), &rapida, sizeof rapida);
    if (puede_heredar) muestra = lib::blake3(std::string_view(reinterpret_cast<const char*>(datos), leer));
  } else {
    if (!read_exactly(*a, 0, datos, leer)) return std::nullopt;
    muestra = lib::blake3(std::string_view(reinterpret_cast<const char*>(datos), leer));
    r.clave = *muestra;
  }
  progreso.add(leer);
  a->close();

  std::optional<Digest> completo;
  if (puede_heredar && muestra == guardado->muestra) completo = guardado->completo;
  corrida.put(clave, ContentHashRecord{identidad, c.bytes, c.modificado, muestra.value_or(Digest{}), completo},
              muestra.has_value());
  return r;
}

namespace {

// The BLAKE3 digest of a big file's three samples, taken from a sequential
// read of the whole: each piece read hands over the parts of the samples it
// holds. The samples never overlap above kWholeFileLimit and come in order.
class SamplesOnTheWay {
 public:
  explicit SamplesOnTheWay(std::uint64_t tam) : desde_{0, tam / 2 - 32'768, tam - kSampleBlock} {}
  void feed(std::uint64_t pos, const std::uint8_t* p, std::size_t n) {
    for (const std::uint64_t d : desde_) {
      const std::uint64_t a = std::max(d, pos), b = std::min(d + kSampleBlock, pos + n);
      if (a < b) h_.update(p + (a - pos), b - a);
    }
  }
  Digest finalize() const { return h_.finalize(); }

 private:
  std::uint64_t desde_[3];
  lib::Blake3 h_;
};

}  // namespace

FullHashResult hash_file_content(const std::vector<escaneo::LargeFileEntry>& candidatos, std::uint64_t indice,
                                 RunHashCache& corrida, const StopFlags& parar, HashProgress& progreso) {
  FullHashResult sin{indice, std::nullopt};
  if (indice >= candidatos.size()) return sin;
  const auto& c = candidatos[indice];
  const std::string clave = escaneo::minusculas(c.ruta);
  const auto ya = corrida.lookup(clave);
  if (ya.completo) return {indice, *ya.completo};
  if (parar.set()) return sin;
  auto a = open_for_reading(c.ruta, win::kFileFlagSequentialScan);
  if (!a) return sin;
  const auto info = a->information_without_stored_bits();
  if (!info || (info->atributos & win::kFileAttributeDirectory) || info->tam != c.bytes) return sin;
  std::optional<SamplesOnTheWay> muestras;
  if (ya.falta_muestra && c.bytes > kWholeFileLimit) muestras.emplace(c.bytes);
  lib::Blake3 h;
  std::uint8_t* const buffer = thread_buffer(kFullReadBuffer);
  std::uint64_t total = 0;
  for (;;) {
    if (parar.set()) return sin;
    auto n = a->ReadFile(buffer, kFullReadBuffer);  // interrupted reads are repeated below it
    if (!n) return sin;
    if (*n == 0) break;
    h.update(buffer, *n);
    if (muestras) muestras->feed(total, buffer, *n);
    total += *n;
    progreso.add(*n);
  }
  if (total != c.bytes) return sin;
  const Digest d = h.finalize();
  a->close();
  corrida.set_full_hash(clave, d, muestras ? std::optional<Digest>(muestras->finalize()) : std::nullopt);
  return {indice, d};
}

}  // namespace hallazgos
