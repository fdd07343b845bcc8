#pragma once
// The file reading of the exact-duplicate search: a size check that never
// opens a file, a quick hash of the head, a digest of three 64 KiB samples (or of the whole of a small
// file), and a full digest. They run on pool threads, many files at once;
// none of them ever changes a file or reads data that is not on this computer.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "escaneo/tipos.h"
#include "hallazgos/huellas.h"

namespace hallazgos {

inline constexpr std::uint64_t kHeadBlock = 4'096;
inline constexpr std::uint64_t kSampleBlock = 65'536;
inline constexpr std::uint64_t kWholeFileLimit = 196'608;  // read whole up to here
inline constexpr std::size_t kFullReadBuffer = 2'097'152;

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

// The records of this run, one lock held for one lookup or change only.
class RunHashCache {
 public:
  void put(const std::string& ruta, const ContentHashRecord& r);
  std::optional<Digest> full_hash(const std::string& ruta) const;
  void set_full_hash(const std::string& ruta, const Digest& d);  // only where a record is
  HashCache take();

 private:
  mutable std::mutex m_;
  HashCache mapa_;
};

struct SampleHashResult {
  Digest muestra{};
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

// A quick hash of the first 4 KiB, to part files of one size before their
// samples are read. Kept for this run only, so no digest is needed: two files
// whose heads differ differ in their first sample as well.
std::optional<std::uint64_t> head_hash_file(const escaneo::LargeFileEntry& candidato, const StopFlags& parar,
                                            HashProgress& progreso);

std::optional<SampleHashResult> sample_hash_file(const std::vector<escaneo::LargeFileEntry>& candidatos,
                                                 std::uint64_t indice, const StopFlags& parar,
                                                 const HashCacheFile& anterior, RunHashCache& corrida,
                                                 HashProgress& progreso);

FullHashResult hash_file_content(const std::vector<escaneo::LargeFileEntry>& candidatos, std::uint64_t indice,
                                 RunHashCache& corrida, const StopFlags& parar, HashProgress& progreso);

}  // namespace hallazgos
