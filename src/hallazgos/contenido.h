#pragma once
// The file reading of the exact-duplicate search: a size check that never
// opens a file, a quick hash of the head, a quick hash of three 64 KiB
// samples (a BLAKE3 digest of the whole of a small file), and a full BLAKE3
// digest. They run on the search's reading threads, many files at once; none
// of them ever changes a file or reads data that is not on this computer.
// Each opens its file once, with NO_RECALL, and asks the open file for its
// size and identity once: no path is looked up twice and no stored
// attribute read for it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "escaneo/tipos.h"
#include "hallazgos/huellas.h"

namespace hallazgos {

inline constexpr std::uint64_t kHeadBlock = 4'096;
inline constexpr std::uint64_t kSampleBlock = 65'536;
inline constexpr std::uint64_t kWholeFileLimit = 196'608;  // read whole up to here
// Full reads in 512 KiB requests: copied into a buffer that stays in the
// processor's cache while it is hashed (2 MiB ones made a warm run over
// the generated bench tree about 20 % longer).
inline constexpr std::size_t kFullReadBuffer = 524'288;

// A path of 248 characters or more gets the \\?\ prefix (a UNC path
// \\?\UNC\ instead), so that opening it is not refused for its length.
std::string extended_path(std::string_view ruta);

// The two stop requests of the running analysis, read without a lock.
struct StopFlags {
  const std::atomic<bool>& cancelar;
  const std::atomic<bool>& ver_ya;
  bool set() const { return cancelar.load(std::memory_order_relaxed) || ver_ya.load(std::memory_order_relaxed); }
};

// Bytes read by every worker; `aviso` hears the count each time it passes a
// multiple of 16 MiB (from whichever worker passed it).
struct HashProgress {
  std::atomic<std::uint64_t> leidos{0};
  std::function<void(std::uint64_t)> aviso;
  void add(std::uint64_t n);
};

// The records of this run, one lock held for one lookup or change only. A
// big file's record is kept (and written out) once the BLAKE3 digest of its
// samples is known: the sample stage hashes them with a quick hash and
// takes their digest only where a stored full hash may be carried over; the
// full read takes it on its way through the file. With `guardar` false (no
// cache file) no sample digest is ever asked for.
class RunHashCache {
 public:
  explicit RunHashCache(bool guardar = true) : guardar_(guardar) {}
  bool keeps_records() const { return guardar_; }
  // `con_muestra`: r.muestra is the samples' digest (else still unknown).
  void put(const std::string& ruta, const ContentHashRecord& r, bool con_muestra = true);
  struct Pendiente {
    std::optional<Digest> completo;  // already known
    bool falta_muestra = false;      // a record waits for its samples' digest
  };
  Pendiente lookup(const std::string& ruta) const;
  // Only where a record is; `muestra` fills in a digest still unknown.
  void set_full_hash(const std::string& ruta, const Digest& d, const std::optional<Digest>& muestra = std::nullopt);
  HashCache take();  // the records whose samples' digest is known

 private:
  struct Registro {
    ContentHashRecord r;
    bool con_muestra = true;
  };
  mutable std::mutex m_;
  std::unordered_map<std::string, Registro> mapa_;
  bool guardar_;
};

struct SampleHashResult {
  // What files of one size are grouped by: the BLAKE3 digest of the whole
  // content up to kWholeFileLimit bytes (which confirms a group); above it
  // the XXH64 of the three samples in the first 8 bytes, the rest zero
  // (which only decides what is read in full).
  Digest clave{};
  std::uint64_t indice = 0;
  std::optional<FileIdentity> identidad;
  std::uint32_t enlaces = 1;  // names the file has on its volume
};
struct FullHashResult {
  std::uint64_t indice = 0;
  std::optional<Digest> completo;
};

// Size from the attributes alone; nothing for a folder, a missing file or one
// whose data is in the cloud. Long paths go through their "\\?\" form.
std::optional<std::uint64_t> plain_file_size(std::string_view ruta);

// A quick hash (XXH64) of the first 4 KiB, to part files of one size before
// their samples are read. Kept for this run only, so no digest is needed: two
// files whose heads differ differ in their first sample as well. Nothing is
// checked but the open: a file that changed is dropped by the samples.
std::optional<std::uint64_t> head_hash_file(const escaneo::LargeFileEntry& candidato, const StopFlags& parar,
                                            HashProgress& progreso);

std::optional<SampleHashResult> sample_hash_file(const std::vector<escaneo::LargeFileEntry>& candidatos,
                                                 std::uint64_t indice, const StopFlags& parar,
                                                 const HashCacheFile& anterior, RunHashCache& corrida,
                                                 HashProgress& progreso);

FullHashResult hash_file_content(const std::vector<escaneo::LargeFileEntry>& candidatos, std::uint64_t indice,
                                 RunHashCache& corrida, const StopFlags& parar, HashProgress& progreso);

}  // namespace hallazgos
