#include "hallazgos/contenido.h"

#include <functional>
#include <memory>
#include <string_view>

#include "escaneo/texto.h"
#include "lib/blake3.h"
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

}  // namespace

void HashProgress::add(std::uint64_t n) {
  const std::uint64_t antes = leidos.fetch_add(n, std::memory_order_relaxed);
  const std::uint64_t ahora = antes + n;
  if (ahora / kAvisoCada > antes / kAvisoCada && aviso) aviso(ahora);
}

void RunHashCache::put(const std::string& ruta, const ContentHashRecord& r) {
  std::lock_guard<std::mutex> g(m_);
  mapa_.insert_or_assign(ruta, r);
}

std::optional<Digest> RunHashCache::full_hash(const std::string& ruta) const {
  std::lock_guard<std::mutex> g(m_);
  const auto it = mapa_.find(ruta);
  if (it == mapa_.end()) return std::nullopt;
  return it->second.completo;
}

void RunHashCache::set_full_hash(const std::string& ruta, const Digest& d) {
  std::lock_guard<std::mutex> g(m_);
  if (auto it = mapa_.find(ruta); it != mapa_.end()) it->second.completo = d;
}

HashCache RunHashCache::take() {
  std::lock_guard<std::mutex> g(m_);
  return std::move(mapa_);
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
  const auto tam = plain_file_size(c.ruta);
  if (!tam || *tam != c.bytes) return std::nullopt;
  auto a = open_for_reading(c.ruta, 0);
  if (!a) return std::nullopt;
  std::uint8_t cabeza[kHeadBlock];
  if (!read_exactly(*a, 0, cabeza, kHeadBlock)) return std::nullopt;
  progreso.add(kHeadBlock);
  return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(cabeza), kHeadBlock));
}

std::optional<SampleHashResult> sample_hash_file(const std::vector<escaneo::LargeFileEntry>& candidatos,
                                                 std::uint64_t indice, const StopFlags& parar,
                                                 const HashCacheFile& anterior, RunHashCache& corrida,
                                                 HashProgress& progreso) {
  if (parar.set() || indice >= candidatos.size()) return std::nullopt;
  const auto& c = candidatos[indice];
  const auto tam = plain_file_size(c.ruta);
  if (!tam || *tam != c.bytes) return std::nullopt;
  auto a = open_for_reading(c.ruta, 0);
  if (!a) return std::nullopt;
  const auto abierto = a->GetFileSizeEx();
  if (!abierto || *abierto != c.bytes) return std::nullopt;
  std::optional<FileIdentity> identidad;
  std::uint32_t enlaces = 1;
  if (auto info = a->GetFileInformationByHandle()) {
    identidad = FileIdentity{info->serie_volumen, info->id_archivo};
    enlaces = info->enlaces;
  }

  lib::Blake3 h;
  if (c.bytes > kWholeFileLimit) {
    auto bloque = std::make_unique_for_overwrite<std::uint8_t[]>(kSampleBlock);
    for (const std::uint64_t desde : {std::uint64_t{0}, c.bytes / 2 - 32'768, c.bytes - kSampleBlock}) {
      if (!read_exactly(*a, desde, bloque.get(), kSampleBlock)) return std::nullopt;
      h.update(bloque.get(), kSampleBlock);
    }
  } else {
    auto todo = std::make_unique_for_overwrite<std::uint8_t[]>(c.bytes);
    if (!read_exactly(*a, 0, todo.get(), c.bytes)) return std::nullopt;
    h.update(todo.get(), c.bytes);
  }
  progreso.add(std::min(c.bytes, kWholeFileLimit));
  const Digest muestra = h.finalize();
  a->close();

  // A full hash is only trusted for the same file: same path, size, time,
  // samples, and the same identity when one was stored (a file replaced by
  // another of equal size, time and samples is read again).
  const std::string clave = escaneo::minusculas(c.ruta);
  std::optional<Digest> completo;
  if (const auto guardado = anterior.find(clave)) {
    const auto& r = *guardado;
    const bool misma_identidad = !r.identidad || (identidad && *identidad == *r.identidad);
    if (r.tam == c.bytes && r.modificado == c.modificado && r.muestra == muestra && misma_identidad)
      completo = r.completo;
  }
  corrida.put(clave, ContentHashRecord{identidad, c.bytes, c.modificado, muestra, completo});
  return SampleHashResult{muestra, indice, identidad, enlaces};
}

FullHashResult hash_file_content(const std::vector<escaneo::LargeFileEntry>& candidatos, std::uint64_t indice,
                                 RunHashCache& corrida, const StopFlags& parar, HashProgress& progreso) {
  FullHashResult sin{indice, std::nullopt};
  if (indice >= candidatos.size()) return sin;
  const auto& c = candidatos[indice];
  const std::string clave = escaneo::minusculas(c.ruta);
  if (auto d = corrida.full_hash(clave)) return {indice, *d};
  if (parar.set()) return sin;
  const auto tam = plain_file_size(c.ruta);
  if (!tam || *tam != c.bytes) return sin;
  auto a = open_for_reading(c.ruta, win::kFileFlagSequentialScan);
  if (!a) return sin;
  lib::Blake3 h;
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kFullReadBuffer);
  std::uint64_t total = 0;
  for (;;) {
    if (parar.set()) return sin;
    auto n = a->ReadFile(buffer.get(), kFullReadBuffer);  // interrupted reads are repeated below it
    if (!n) return sin;
    if (*n == 0) break;
    h.update(buffer.get(), *n);
    total += *n;
    progreso.add(*n);
  }
  if (total != *tam) return sin;
  const Digest d = h.finalize();
  a->close();
  corrida.set_full_hash(clave, d);
  return {indice, d};
}

}  // namespace hallazgos
